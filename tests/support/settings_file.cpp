/*
 * Builds the text of a settings file in memory; nothing is written to disk here. SettingsText
 * merges the caller's changes into a fixed table of base rows and hands the resulting lines to
 * SettingsFile, which puts the section line in front.
 */
#include "tests/support/settings_file.h"

#include <string_view>
#include <utility>

namespace qvtest {

namespace {

using Row = std::pair<std::string_view, std::string_view>;

// The order here is the order of the lines in the text.
constexpr Row kBaseRows[] = {
    {"MediaType", "Plain"},
    {"PageSize", "A4"},
    {"InputSlot", "AutoSelect"},
    {"QVResolution", "Normal"},
    {"Copies", "1"},
    {"Collate", "OFF"},
    {"QVReverse", "OFF"},
    {"QVMonoColor", "Auto"},
    {"QVColorMatching", "Auto"},
    {"QVGray", "OFF"},
    {"QVEnhanceBlkPrt", "OFF"},
    {"TonerSaveMode", "OFF"},
    {"QVImproveOutput", "OFF"},
    {"Brightness", "0"},
    {"Contrast", "0"},
    {"RedKey", "0"},
    {"GreenKey", "0"},
    {"BlueKey", "0"},
    {"Saturation", "0"},
    {"QVDuplex", "None"},
    {"QVSkipBlank", "OFF"},
    {"Language", "us"},
};

}  // namespace

std::string SettingsText(std::string_view section, const SettingChanges& changes) {
    std::string lines;
    for (const auto& [key, value] : kBaseRows) {
        // Lookups run from the table to the changes, so a changed key keeps its table position,
        // and a key absent from the table adds no line.
        const auto changed = changes.find(std::string(key));
        // Appended piece by piece: GCC 12 warns (-Wrestrict) on the chain of temporaries.
        lines.append(key);
        lines += '=';
        lines.append(changed == changes.end() ? value : std::string_view(changed->second));
        lines += '\n';
    }
    return SettingsFile(section, lines);
}

std::string SettingsFile(std::string_view section, std::string_view lines) {
    std::string text = "[";
    text.append(section);
    text += "]\n";
    text.append(lines);
    return text;
}

}  // namespace qvtest
