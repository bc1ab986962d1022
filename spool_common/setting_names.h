// What each way into the driver calls the model's settings and their values: the IPP attribute
// and keywords (qvprint's -o names, the printer application), the PPD option and choices (the
// CUPS queue) and the labels print dialogs show. The model's own names (the settings file's keys
// and value names, as qvprintconf lists them) are the pivot of every lookup; which settings and
// values a model offers always comes from its own data, never from here.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qvspool {

// One value of a setting.
struct ValueName {
    std::string_view value;  // the model's value name ("DuplexNoTumble")
    std::string_view ipp;    // IPP keyword; for an enum attribute its number ("5")
    std::string_view ppd;    // PPD choice; empty: the PPD offers no such choice
    std::string_view label;  // what dialogs show; empty: the model's display name
    // The PPD default that stands in when this value is stored but has no PPD choice.
    std::string_view ppdStandIn = {};
};

enum class IppSyntax {
    Keyword,  // one keyword of the values
    Enum,     // an enum number of the values (print-quality)
    Integer,  // a number in the model's range
    Media,    // a media size name, made from the paper's size
};

// One setting.
struct SettingName {
    std::string_view key;  // settings-file key ("QVDuplex")
    std::string_view ipp;  // IPP attribute ("sides"); vendor attributes start with kVendorPrefix
    IppSyntax syntax;
    std::string_view ppd;    // PPD main keyword ("Duplex"); empty: CUPS itself handles it
    std::string_view label;  // "2-Sided Printing"
    std::span<const ValueName> values;  // empty for numbers and media sizes

    bool Vendor() const;
};

// An extra name lp users give a setting (lp's "collate=true"), beside its IPP attribute.
struct LpAlias {
    std::string_view name;              // "collate"
    std::string_view key;               // "Collate"
    std::span<const ValueName> values;  // value: the model's value name; ipp: lp's word
};

inline constexpr std::string_view kVendorPrefix = "quorvel-";

// The model's settings-file keys, so that code names a setting through the table.
inline constexpr std::string_view kKeyMediaType = "MediaType";
inline constexpr std::string_view kKeyPageSize = "PageSize";
inline constexpr std::string_view kKeyInputSlot = "InputSlot";
inline constexpr std::string_view kKeyResolution = "QVResolution";
inline constexpr std::string_view kKeyCopies = "Copies";
inline constexpr std::string_view kKeyCollate = "Collate";
inline constexpr std::string_view kKeyReverse = "QVReverse";
inline constexpr std::string_view kKeyMonoColor = "QVMonoColor";
inline constexpr std::string_view kKeyColorMatching = "QVColorMatching";
inline constexpr std::string_view kKeyGray = "QVGray";
inline constexpr std::string_view kKeyEnhanceBlack = "QVEnhanceBlkPrt";
inline constexpr std::string_view kKeyTonerSave = "TonerSaveMode";
inline constexpr std::string_view kKeyImproveOutput = "QVImproveOutput";
inline constexpr std::string_view kKeyBrightness = "Brightness";
inline constexpr std::string_view kKeyContrast = "Contrast";
inline constexpr std::string_view kKeyRed = "RedKey";
inline constexpr std::string_view kKeyGreen = "GreenKey";
inline constexpr std::string_view kKeyBlue = "BlueKey";
inline constexpr std::string_view kKeySaturation = "Saturation";
inline constexpr std::string_view kKeyDuplex = "QVDuplex";
inline constexpr std::string_view kKeySkipBlank = "QVSkipBlank";

// The model's values that the spooler parts act on.
inline constexpr std::string_view kValueOn = "ON";
inline constexpr std::string_view kValueOff = "OFF";
inline constexpr std::string_view kDuplexNone = "None";
inline constexpr std::string_view kDuplexLongEdge = "DuplexNoTumble";
inline constexpr std::string_view kDuplexShortEdge = "DuplexTumble";
inline constexpr std::string_view kColorAuto = "Auto";
inline constexpr std::string_view kColorFull = "FullColor";
inline constexpr std::string_view kColorMono = "Mono";

// PPD names that are no setting of the model: PageRegion repeats PageSize, and the one
// resolution; collation is CUPS's Boolean option, which the driver acts on itself.
inline constexpr std::string_view kPpdPageRegion = "PageRegion";
inline constexpr std::string_view kPpdResolution = "Resolution";
inline constexpr std::string_view kPpdResolutionChoice = "300dpi";
inline constexpr std::string_view kPpdResolutionLabel = "Resolution";
inline constexpr std::string_view kPpdResolutionChoiceLabel = "300 DPI";
inline constexpr std::string_view kPpdCollate = "Collate";
inline constexpr std::string_view kPpdTrue = "True";
inline constexpr std::string_view kPpdFalse = "False";

// IPP job attributes that are no setting: the pages to print.
inline constexpr std::string_view kPageRangesIpp = "page-ranges";

// The hold key of private printing: never a setting, a default or a listed value.
inline constexpr std::string_view kHoldKeyPpdOption = "QVHoldKey";
inline constexpr std::string_view kHoldKeyPpdNone = "None";
inline constexpr std::string_view kHoldKeyIpp = "quorvel-hold-key";
inline constexpr std::string_view kJobPasswordIpp = "job-password";
// How the PPD offers the hold key.
inline constexpr std::string_view kHoldKeyLabel = "Private Printing";
inline constexpr std::string_view kHoldKeyNoneLabel = "Print at once";
inline constexpr std::string_view kHoldKeyCustomLabel = "Hold With Key";
inline constexpr std::string_view kHoldKeyParamLabel = "Key";

// Every setting of the parameter table that a spooler may set, in the table's order.
std::span<const SettingName> SettingNames();
std::span<const LpAlias> LpAliases();

// Lookups; null when nothing has that name. Attribute and keyword names compare exactly.
const SettingName* SettingOfKey(std::string_view key);
const SettingName* SettingOfIpp(std::string_view attribute);
const SettingName* SettingOfPpd(std::string_view keyword);
const LpAlias* LpAliasOf(std::string_view name);

const ValueName* ValueOfName(const SettingName& setting, std::string_view valueName);
const ValueName* ValueOfIpp(const SettingName& setting, std::string_view keyword);
const ValueName* ValueOfPpd(const SettingName& setting, std::string_view choice);

// The names of one value by the setting's key: empty when the table has no such setting, value
// or name; the model's value name of an IPP keyword or PPD choice, empty when there is none.
std::string_view IppKeywordOf(std::string_view key, std::string_view valueName);
std::string_view PpdChoiceOf(std::string_view key, std::string_view valueName);
std::string_view ValueNameOfIpp(std::string_view key, std::string_view keyword);
std::string_view ValueNameOfPpd(std::string_view key, std::string_view choice);

// The IPP attribute and PPD keyword of a setting; empty for one the table does not hold (the
// PPD keyword also for a setting CUPS itself handles).
std::string_view IppAttributeOf(std::string_view key);
std::string_view PpdKeywordOf(std::string_view key);

// The PPD default of a stored value: its choice, or the choice that stands in for it; paper
// sizes and numbers are the model's own.
std::string_view PpdDefaultOf(std::string_view key, std::string_view valueName);

// Names as people type them compare in any case (ASCII).
char LowerAscii(char c);
std::string Lowered(std::string_view text);
bool SameIgnoringCase(std::string_view a, std::string_view b);

// The label of a setting or value: its own, or the fallback (the key, the model's display name).
std::string_view SettingLabelOf(std::string_view key);
std::string_view ValueLabelOf(std::string_view key, std::string_view valueName,
                              std::string_view displayName);

}  // namespace qvspool
