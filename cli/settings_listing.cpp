/*
 * Builds the text that lists a model's settings in two passes. The first walks the model's own
 * settings and prints each under its key, as a range or as a list of values. The second walks the
 * IPP name table and the lp aliases and looks each key up in the same model data, so one setting
 * can appear again under other names. The small helpers each return a finished line, and the
 * stored value is starred wherever values are listed.
 */
#include "cli/settings_listing.h"

#include <span>

#include "spool_common/option_names.h"
#include "spool_common/setting_names.h"

namespace qvcli {
namespace {

std::string Marked(const std::string& name, bool stored) {
    return stored ? "*" + name : name;
}

// The name is passed apart from the setting because one setting is printed under its key and again
// under its IPP attribute.
std::string RangeLine(const std::string& name, const qvspool::Setting& setting) {
    return "  -o " + name + "=" + std::to_string(setting.minimum) + ".." +
           std::to_string(setting.maximum) + " (stored: " + setting.current + ")\n";
}

std::string ListLine(const qvspool::Setting& setting) {
    std::string line = "  -o " + setting.key + "=";
    for (std::size_t i = 0; i < setting.choices.size(); ++i) {
        if (i > 0) {
            line += '|';
        }
        line +=
            Marked(setting.choices[i].valueName, setting.choices[i].valueName == setting.current);
    }
    return line + "\n";
}

// The keywords of the values the model allows, in the table's order, the stored one marked.
std::string KeywordLine(const std::string& name, std::span<const qvspool::ValueName> values,
                        const qvspool::Setting& setting) {
    std::string line;
    for (const qvspool::ValueName& value : values) {
        // The outer loop gives the table's order, and the inner one drops table values that the
        // model does not offer.
        for (const qvspool::SettingChoice& choice : setting.choices) {
            if (choice.valueName == value.value) {
                line += line.empty() ? "" : "|";
                line += Marked(std::string(value.ipp), choice.valueName == setting.current);
            }
        }
    }
    // The prefix goes on last, because the separator test above relies on the line being empty
    // until the first keyword.
    line = "  -o " + name + "=" + line;
    if (qvspool::TakesModelNames(setting.key)) {
        line += " (or the " + setting.key + " values, in any case)";
    }
    return line + "\n";
}

}  // namespace

std::string FormatSettingsListing(const qvspool::ModelData& data) {
    std::string text = "Settings of the " + data.model + " (* marks the stored value):\n";
    for (const qvspool::Setting& setting : data.settings) {
        if (setting.option.empty()) {
            continue;  // the model's configuration offers no way to change it
        }
        if (setting.numeric) {
            text += RangeLine(setting.key, setting);
            continue;
        }
        text += ListLine(setting);
    }

    // These are listed without the checks made above, so one with an empty option still gets its
    // line here.
    for (const qvspool::Setting& other : data.others) {
        text += ListLine(other);
    }

    text += "Their IPP names (lp's options):\n";
    for (const qvspool::SettingName& name : qvspool::SettingNames()) {
        // A name whose setting the model lacks, or offers no option for, is left out.
        const qvspool::Setting* setting = data.FindAny(name.key);
        if (setting == nullptr || setting->option.empty()) {
            continue;
        }
        const std::string attribute(name.ipp);
        if (name.syntax == qvspool::IppSyntax::Integer) {
            text += RangeLine(attribute, *setting);
        } else if (name.syntax == qvspool::IppSyntax::Media) {
            text += "  -o " + attribute + "=" + setting->key +
                    " value in any case, a PWG name (iso_a4_210x297mm, na_letter_8.5x11in) or a "
                    "short name (a4, letter, 4x6)\n";
        } else {
            text += KeywordLine(attribute, name.values, *setting);
        }
    }
    for (const qvspool::LpAlias& alias : qvspool::LpAliases()) {
        if (const qvspool::Setting* setting = data.FindAny(alias.key);
            setting != nullptr && !setting->option.empty()) {
            text += KeywordLine(std::string(alias.name), alias.values, *setting);
        }
    }
    text += "  -o " + std::string(qvspool::kPageRangesIpp) + "=1-3,7,10-\n";
    return text;
}
}  // namespace qvcli
