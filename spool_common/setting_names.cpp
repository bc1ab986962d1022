/*
 * Translates the names of settings and their values between the model's own vocabulary, IPP, the
 * PPD and dialog labels, all from constant tables. Each setting row carries its names and a span
 * of value rows, so a value lookup finds the setting first and then searches only that setting's
 * values. The searches share one linear, exact-match template that returns a pointer into a table
 * or null; the string functions turn null into an empty view or a fallback. The tables are
 * constant, so returned rows stay valid for the life of the program.
 */
#include "spool_common/setting_names.h"

#include <algorithm>

namespace qvspool {
namespace {

// Registered media-type keywords where one fits the paper; the driver's own names elsewhere.
// Recycled and bond paper have none (media-recycled is another attribute).
constexpr ValueName kMediaTypes[] = {
    {"Plain", "stationery", "Plain", ""},
    {"Thin", "stationery-lightweight", "Thin", ""},
    {"Thick", "stationery-heavyweight", "Thick", ""},
    {"Thicker", "cardstock", "Thicker", ""},
    {"BOND", "quorvel-bond", "BOND", ""},
    {"Recycled", "quorvel-recycled", "Recycled", ""},
    {"Env", "envelope", "Env", ""},
    {"EnvThin", "envelope-lightweight", "EnvThin", "Thin Envelopes"},
    {"EnvThick", "envelope-heavyweight", "EnvThick", "Thick Envelopes"},
    {"PostCard", "quorvel-postcard", "PostCard", "Postcard"},
    {"Label", "labels", "Label", "Labels"},
    {"Glossy", "photographic-glossy", "Glossy", ""},
    {"Inkjet", "stationery-inkjet", "Inkjet", ""},
    {"IJHagakiCom", "quorvel-ijhagakicom", "IJHagakiCom", "Inkjet Hagaki (Message Side)"},
    {"GlossyHagakiCom", "quorvel-glossyhagakicom", "GlossyHagakiCom",
     "Glossy Hagaki (Message Side)"},
    {"PlainHagakiCom", "quorvel-plainhagakicom", "PlainHagakiCom", "Plain Hagaki (Message Side)"},
    {"IJHagakiAddr", "quorvel-ijhagakiaddr", "IJHagakiAddr", "Inkjet Hagaki (Address Side)"},
    {"GlossyHagakiAddr", "quorvel-glossyhagakiaddr", "GlossyHagakiAddr",
     "Glossy Hagaki (Address Side)"},
    {"PlainHagakiAddr", "quorvel-plainhagakiaddr", "PlainHagakiAddr",
     "Plain Hagaki (Address Side)"},
};

// The empty labels make ValueLabelOf return the display name its caller passed in.
constexpr ValueName kSources[] = {
    {"AutoSelect", "auto", "AutoSelect", ""}, {"Tray1", "tray-1", "Tray1", ""},
    {"Tray2", "tray-2", "Tray2", ""},         {"Tray3", "tray-3", "Tray3", ""},
    {"Tray4", "tray-4", "Tray4", ""},         {"Tray5", "tray-5", "Tray5", ""},
    {"MPTray", "by-pass-tray", "MPTray", ""}, {"Manual", "manual", "Manual", ""},
};

// CUPS maps print-quality to these cupsPrintQuality choices.
constexpr ValueName kQualities[] = {
    {"Draft", "3", "Draft", ""},
    {"Normal", "4", "Normal", ""},
    {"Fine", "5", "High", ""},
};

// CUPS maps print-color-mode to these ColorModel choices. It knows no automatic colour mode: a
// PPD default it does not recognise turns every job to grey, so a stored Auto is offered as
// colour (the job is a colour job for both).
constexpr ValueName kColorModes[] = {
    {kColorAuto, "auto", "", "Automatic", "RGB"},
    {kColorFull, "color", "RGB", "Color"},
    {kColorMono, "monochrome", "Gray", "Grayscale"},
};

// Model names equal PPD choices here and only the IPP keywords differ: ValueNameOfIpp("QVDuplex",
// "two-sided-long-edge") gives "DuplexNoTumble".
constexpr ValueName kSides[] = {
    {kDuplexNone, "one-sided", "None", "Off"},
    {kDuplexLongEdge, "two-sided-long-edge", "DuplexNoTumble", "Long-Edge (Portrait)"},
    {kDuplexShortEdge, "two-sided-short-edge", "DuplexTumble", "Short-Edge (Landscape)"},
};

constexpr ValueName kCollate[] = {
    {kValueOn, "separate-documents-collated-copies", "", "On"},
    {kValueOff, "separate-documents-uncollated-copies", "", "Off"},
};

// Shared by five settings, from reverse page order to skip blank pages, so an edit here changes
// the names of all five.
constexpr ValueName kOffOn[] = {
    {kValueOff, "off", "OFF", "Off"},
    {kValueOn, "on", "ON", "On"},
};

// "Auto" and "None" also name values of other settings. They do not clash, because a value is
// searched only among its own setting's rows.
constexpr ValueName kColorMatching[] = {
    {"Auto", "auto", "Auto", "Automatic"},
    {"Normal", "normal", "Normal", ""},
    {"Vivid", "vivid", "Vivid", ""},
    {"None", "none", "None", ""},
};

// OFF has two distinct alternatives instead of a plain ON, so kOffOn would not fit.
constexpr ValueName kImproveOutput[] = {
    {kValueOff, "off", "OFF", "Off"},
    {"QVLessPaperCurl", "less-paper-curl", "QVLessPaperCurl", ""},
    {"QVFixIntensity", "fix-intensity", "QVFixIntensity", ""},
};

using enum IppSyntax;

// Each row holds a span over a value table, so those tables must be defined above. Keys, IPP names
// and non-empty PPD names must each stay unique, since a search stops at the first match. An empty
// value list together with a PPD keyword makes PpdDefaultOf pass the stored value through
// unchecked.
constexpr SettingName kSettings[] = {
    {kKeyMediaType, "media-type", Keyword, "MediaType", "Media Type", kMediaTypes},
    {kKeyPageSize, "media", Media, "PageSize", "Media Size", {}},
    {kKeyInputSlot, "media-source", Keyword, "InputSlot", "Media Source", kSources},
    {kKeyResolution, "print-quality", Enum, "cupsPrintQuality", "Print Quality", kQualities},
    {kKeyCopies, "copies", Integer, "", "Copies", {}},
    {kKeyCollate, "multiple-document-handling", Keyword, "", "Collate Copies", kCollate},
    {kKeyReverse, "quorvel-reverse-page-order", Keyword, "QVReverse", "Reverse Page Order", kOffOn},
    {kKeyMonoColor, "print-color-mode", Keyword, "ColorModel", "Color Mode", kColorModes},
    {kKeyColorMatching, "quorvel-color-matching", Keyword, "QVColorMatching", "Color Matching",
     kColorMatching},
    {kKeyGray, "quorvel-gray-printing", Keyword, "QVGray", "Gray Printing", kOffOn},
    {kKeyEnhanceBlack, "quorvel-enhance-black-printing", Keyword, "QVEnhanceBlkPrt",
     "Enhance Black Printing", kOffOn},
    {kKeyTonerSave, "quorvel-toner-save-mode", Keyword, "TonerSaveMode", "Toner Save Mode", kOffOn},
    {kKeyImproveOutput, "quorvel-improve-print-output", Keyword, "QVImproveOutput",
     "Improve Print Output", kImproveOutput},
    {kKeyBrightness, "quorvel-brightness", Integer, "Brightness", "Brightness", {}},
    {kKeyContrast, "quorvel-contrast", Integer, "Contrast", "Contrast", {}},
    {kKeyRed, "quorvel-red", Integer, "RedKey", "Red", {}},
    {kKeyGreen, "quorvel-green", Integer, "GreenKey", "Green", {}},
    {kKeyBlue, "quorvel-blue", Integer, "BlueKey", "Blue", {}},
    {kKeySaturation, "quorvel-saturation", Integer, "Saturation", "Saturation", {}},
    {kKeyDuplex, "sides", Keyword, "Duplex", "2-Sided Printing", kSides},
    {kKeySkipBlank, "quorvel-skip-blank-pages", Keyword, "QVSkipBlank", "Skip Blank Pages", kOffOn},
};

// The Collate setting itself points to kCollate, so ValueOfIpp never sees these words: "true" is
// found only by searching the alias's own values.
constexpr ValueName kLpCollate[] = {
    {kValueOn, "true", "", ""},
    {kValueOff, "false", "", ""},
};

constexpr LpAlias kLpAliases[] = {
    {"collate", kKeyCollate, kLpCollate},
};

// The member pointer picks the column to compare, so one loop serves settings, values and aliases
// alike.
template <typename Row, typename Field>
const Row* Find(std::span<const Row> rows, Field field, std::string_view name) {
    // An empty field means "no such name" in the tables. Without this check an empty PPD keyword
    // would match the Copies row, and an empty color choice would match Auto.
    if (name.empty()) {
        return nullptr;
    }
    for (const Row& row : rows) {
        if (row.*field == name) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

// Only the attribute name decides: "media-type" is not a vendor attribute although some of its
// keywords start with the prefix.
bool SettingName::Vendor() const {
    return ipp.starts_with(kVendorPrefix);
}

std::span<const SettingName> SettingNames() {
    return kSettings;
}

std::span<const LpAlias> LpAliases() {
    return kLpAliases;
}

const SettingName* SettingOfKey(std::string_view key) {
    return Find(SettingNames(), &SettingName::key, key);
}

const SettingName* SettingOfIpp(std::string_view attribute) {
    return Find(SettingNames(), &SettingName::ipp, attribute);
}

// Copies and Collate cannot be found this way, as their PPD keyword is empty.
const SettingName* SettingOfPpd(std::string_view keyword) {
    return Find(SettingNames(), &SettingName::ppd, keyword);
}

const LpAlias* LpAliasOf(std::string_view name) {
    return Find(LpAliases(), &LpAlias::name, name);
}

const ValueName* ValueOfName(const SettingName& setting, std::string_view valueName) {
    return Find(setting.values, &ValueName::value, valueName);
}

// Enum numbers are compared as text too: for print quality "5" finds Fine, while "05" finds
// nothing.
const ValueName* ValueOfIpp(const SettingName& setting, std::string_view keyword) {
    return Find(setting.values, &ValueName::ipp, keyword);
}

const ValueName* ValueOfPpd(const SettingName& setting, std::string_view choice) {
    return Find(setting.values, &ValueName::ppd, choice);
}

namespace {

// Null covers both an unknown key and an unknown value, so callers need one check but cannot tell
// the two apart.
const ValueName* ValueOfKey(std::string_view key, std::string_view valueName) {
    const SettingName* setting = SettingOfKey(key);
    return setting != nullptr ? ValueOfName(*setting, valueName) : nullptr;
}

}  // namespace

// Numbers and media sizes have no value rows, so IppKeywordOf("Copies", "2") is empty.
std::string_view IppKeywordOf(std::string_view key, std::string_view valueName) {
    const ValueName* value = ValueOfKey(key, valueName);
    return value != nullptr ? value->ipp : std::string_view();
}

std::string_view PpdChoiceOf(std::string_view key, std::string_view valueName) {
    const ValueName* value = ValueOfKey(key, valueName);
    return value != nullptr ? value->ppd : std::string_view();
}

std::string_view ValueNameOfIpp(std::string_view key, std::string_view keyword) {
    const SettingName* setting = SettingOfKey(key);
    const ValueName* value = setting != nullptr ? ValueOfIpp(*setting, keyword) : nullptr;
    return value != nullptr ? value->value : std::string_view();
}

std::string_view ValueNameOfPpd(std::string_view key, std::string_view choice) {
    const SettingName* setting = SettingOfKey(key);
    const ValueName* value = setting != nullptr ? ValueOfPpd(*setting, choice) : nullptr;
    return value != nullptr ? value->value : std::string_view();
}

std::string_view IppAttributeOf(std::string_view key) {
    const SettingName* setting = SettingOfKey(key);
    return setting != nullptr ? setting->ipp : std::string_view();
}

std::string_view PpdKeywordOf(std::string_view key) {
    const SettingName* setting = SettingOfKey(key);
    return setting != nullptr ? setting->ppd : std::string_view();
}

std::string_view PpdDefaultOf(std::string_view key, std::string_view valueName) {
    const SettingName* setting = SettingOfKey(key);
    if (setting != nullptr && !setting->ppd.empty() && setting->values.empty()) {
        // This view refers to the caller's text, not to a table, so it lives only as long as that
        // text.
        return valueName;  // paper sizes and numbers: the model's own
    }
    // Settings without a PPD keyword also arrive here: Copies has no value rows and ends at the
    // null check.
    const ValueName* value = ValueOfKey(key, valueName);
    if (value == nullptr) {
        return {};
    }
    return value->ppd.empty() ? value->ppdStandIn : value->ppd;
}

// Only A to Z change, independent of the locale; bytes of multibyte characters pass through as
// they are.
char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
    return out;
}

// The sizes must be compared first, because std::equal reads as many characters from b as a holds.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

// For an unknown setting the result is the caller's own key, so its storage must outlive the
// returned view.
std::string_view SettingLabelOf(std::string_view key) {
    const SettingName* setting = SettingOfKey(key);
    return setting != nullptr ? setting->label : key;
}

// An unknown setting, an unknown value and an empty label all fall back to displayName: "EnvThin"
// gives "Thin Envelopes", "Env" the caller's text.
std::string_view ValueLabelOf(std::string_view key, std::string_view valueName,
                              std::string_view displayName) {
    const SettingName* setting = SettingOfKey(key);
    const ValueName* value = setting != nullptr ? ValueOfName(*setting, valueName) : nullptr;
    return value != nullptr && !value->label.empty() ? value->label : displayName;
}

}  // namespace qvspool
