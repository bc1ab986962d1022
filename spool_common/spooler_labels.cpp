#include "spool_common/spooler_labels.h"

#include <algorithm>
#include <cctype>

namespace qvspool {
namespace {

struct Label {
    std::string_view key;
    std::string_view label;
};

constexpr Label kSettingLabels[] = {
    {"PageSize", "Media Size"},
    {"MediaType", "Media Type"},
    {"InputSlot", "Media Source"},
    {"QVResolution", "Print Quality"},
    {"QVReverse", "Reverse Page Order"},
    {"QVMonoColor", "Color Mode"},
    {"QVColorMatching", "Color Matching"},
    {"QVGray", "Gray Printing"},
    {"QVEnhanceBlkPrt", "Enhance Black Printing"},
    {"TonerSaveMode", "Toner Save Mode"},
    {"QVImproveOutput", "Improve Print Output"},
    {"Copies", "Copies"},
    {"Brightness", "Brightness"},
    {"Contrast", "Contrast"},
    {"RedKey", "Red"},
    {"GreenKey", "Green"},
    {"BlueKey", "Blue"},
    {"Saturation", "Saturation"},
    {"QVDuplex", "2-Sided Printing"},
    {"Collate", "Collate Copies"},
    {"QVSkipBlank", "Skip Blank Pages"},
};

struct ValueText {
    std::string_view key;  // empty: every setting
    std::string_view valueName;
    std::string_view label;
};

constexpr ValueText kValueLabels[] = {
    {"", "OFF", "Off"},
    {"", "ON", "On"},
    {"QVDuplex", "None", "Off"},
    {"QVDuplex", "DuplexNoTumble", "Long-Edge (Portrait)"},
    {"QVDuplex", "DuplexTumble", "Short-Edge (Landscape)"},
    {"QVMonoColor", "FullColor", "Color"},
    {"QVMonoColor", "Mono", "Grayscale"},
    {"MediaType", "PostCard", "Postcard"},
    {"MediaType", "PlainHagakiCom", "Plain Hagaki (Message Side)"},
    {"MediaType", "PlainHagakiAddr", "Plain Hagaki (Address Side)"},
};

}  // namespace

std::string ProductName(std::string_view model) {
    std::string product(model);
    std::transform(product.begin(), product.end(), product.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return "Quorvel " + product;
}

std::string_view SettingLabel(std::string_view key) {
    for (const Label& entry : kSettingLabels) {
        if (entry.key == key) {
            return entry.label;
        }
    }
    return key;
}

std::string_view ValueLabel(std::string_view key, std::string_view valueName,
                            std::string_view displayName) {
    for (const ValueText& entry : kValueLabels) {
        if ((entry.key.empty() || entry.key == key) && entry.valueName == valueName) {
            return entry.label;
        }
    }
    return displayName;
}

}  // namespace qvspool
