// The names table: every entry found again by each of its names, every value of the parameter
// table and of the sample model named, and proper labels for print dialogs.

#include "spool_common/setting_names.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "settings/param_table.h"
#include "spool_common/model_data.h"
#include "tests/spool_common/model_fixture.h"

namespace qvspool {
namespace {

// IPP keywords: lower case letters, digits, "-", "_" and "."; an enum value is its number.
bool IsIppKeyword(std::string_view text, IppSyntax syntax) {
    if (text.empty()) {
        return false;
    }
    if (syntax == IppSyntax::Enum) {
        return std::all_of(text.begin(), text.end(),
                           [](unsigned char c) { return std::isdigit(c) != 0; });
    }
    return std::islower(static_cast<unsigned char>(text.front())) != 0 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) {
               return std::islower(c) || std::isdigit(c) || c == '-' || c == '_' || c == '.';
           });
}

// Each name of each entry leads back to that entry, so no name is used twice: no attribute or PPD
// keyword by two settings, no keyword or choice by two values of one setting.
TEST(SettingNames, EveryNameLeadsBackToItsEntry) {
    ASSERT_FALSE(SettingNames().empty());
    for (const SettingName& setting : SettingNames()) {
        SCOPED_TRACE(setting.key);
        EXPECT_EQ(SettingOfKey(setting.key), &setting);
        EXPECT_EQ(SettingOfIpp(setting.ipp), &setting);
        EXPECT_EQ(IppAttributeOf(setting.key), setting.ipp);
        EXPECT_EQ(PpdKeywordOf(setting.key), setting.ppd);
        if (!setting.ppd.empty()) {
            EXPECT_EQ(SettingOfPpd(setting.ppd), &setting);
        }
        EXPECT_TRUE(IsIppKeyword(setting.ipp, IppSyntax::Keyword)) << setting.ipp;
        EXPECT_EQ(setting.Vendor(), setting.ipp.starts_with(kVendorPrefix));
        EXPECT_FALSE(setting.label.empty());
        const bool listed =
            setting.syntax == IppSyntax::Keyword || setting.syntax == IppSyntax::Enum;
        EXPECT_EQ(listed, !setting.values.empty()) << "list settings, and only they, name values";
        for (const ValueName& value : setting.values) {
            SCOPED_TRACE(value.value);
            EXPECT_EQ(ValueOfName(setting, value.value), &value);
            EXPECT_EQ(ValueOfIpp(setting, value.ipp), &value);
            EXPECT_EQ(ValueNameOfIpp(setting.key, value.ipp), value.value);
            EXPECT_EQ(IppKeywordOf(setting.key, value.value), value.ipp);
            EXPECT_TRUE(IsIppKeyword(value.ipp, setting.syntax)) << value.ipp;
            EXPECT_EQ(PpdChoiceOf(setting.key, value.value), value.ppd);
            if (!value.ppd.empty()) {
                EXPECT_EQ(ValueOfPpd(setting, value.ppd), &value);
                EXPECT_EQ(ValueNameOfPpd(setting.key, value.ppd), value.value);
                EXPECT_EQ(PpdDefaultOf(setting.key, value.value), value.ppd);
            }
            // A stand-in is another value's choice, for a value that has none.
            if (!value.ppdStandIn.empty()) {
                EXPECT_TRUE(value.ppd.empty());
                EXPECT_NE(ValueOfPpd(setting, value.ppdStandIn), nullptr) << value.ppdStandIn;
                EXPECT_EQ(PpdDefaultOf(setting.key, value.value), value.ppdStandIn);
            }
            if (setting.ppd.empty()) {
                EXPECT_TRUE(value.ppd.empty()) << "no PPD choice without a PPD option";
            }
        }
    }
    for (const LpAlias& alias : LpAliases()) {
        SCOPED_TRACE(alias.name);
        EXPECT_EQ(LpAliasOf(alias.name), &alias);
        EXPECT_EQ(SettingOfIpp(alias.name), nullptr) << "an alias is no IPP attribute";
        const SettingName* setting = SettingOfKey(alias.key);
        ASSERT_NE(setting, nullptr);
        std::set<std::string_view> words;
        for (const ValueName& value : alias.values) {
            EXPECT_NE(ValueOfName(*setting, value.value), nullptr) << value.value;
            EXPECT_TRUE(words.insert(value.ipp).second) << value.ipp;
        }
    }
    EXPECT_EQ(SettingOfIpp("Sides"), nullptr) << "attribute names compare exactly";
    EXPECT_EQ(SettingOfKey(""), nullptr);
}

// Every row that a spooler may set is in the table with its key, numbers as integers and list
// rows with every item of the parameter table named. Paper sizes get names by their size;
// Language has no option and is no spooler's setting.
TEST(SettingNames, EveryValueOfTheParameterTableIsNamed) {
    const RcInfo rc;
    for (int row = 0; row < rc.nParamCount; ++row) {
        const Param& param = rc.pParamTable[row];
        SCOPED_TRACE(param.pszName);
        const SettingName* setting = SettingOfKey(param.pszName);
        if (param.pszOption == nullptr) {
            EXPECT_EQ(setting, nullptr);
            continue;
        }
        ASSERT_NE(setting, nullptr);
        EXPECT_EQ(&SettingNames()[static_cast<std::size_t>(row)], setting) << "table order";
        if (IsNumericRow(row)) {
            EXPECT_EQ(setting->syntax, IppSyntax::Integer);
            continue;
        }
        if (row == kRowPageSize) {
            EXPECT_EQ(setting->syntax, IppSyntax::Media);
            continue;
        }
        for (int item = 0; item < param.nItemCount; ++item) {
            EXPECT_NE(ValueOfName(*setting, param.ppszValue[item]), nullptr)
                << param.ppszValue[item];
        }
        EXPECT_EQ(setting->values.size(), static_cast<std::size_t>(param.nItemCount));
    }
    EXPECT_EQ(SettingNames().size(), static_cast<std::size_t>(kRowLanguage));
}

// Every value the sample model offers can be sent over IPP, and through the PPD unless CUPS
// itself handles the setting; CUPS's ColorModel has no automatic mode, whose stand-in is colour.
TEST(SettingNames, EveryValueOfTheSampleModelHasAnIppKeywordAndAPpdChoice) {
    qvtest::ModelRoot root;
    ModelData data;
    std::string error;
    ASSERT_EQ(LoadModelData(root.root(), "pw5100", data, error), 0) << error;
    std::vector<const Setting*> settings;
    for (const Setting& setting : data.settings) {
        settings.push_back(&setting);
    }
    for (const Setting& setting : data.others) {
        settings.push_back(&setting);
    }
    ASSERT_GT(settings.size(), 20u);
    for (const Setting* setting : settings) {
        SCOPED_TRACE(setting->key);
        const SettingName* name = SettingOfKey(setting->key);
        ASSERT_NE(name, nullptr);
        for (const SettingChoice& choice : setting->choices) {
            SCOPED_TRACE(choice.valueName);
            if (name->syntax == IppSyntax::Media) {
                continue;  // media-names test
            }
            EXPECT_FALSE(IppKeywordOf(setting->key, choice.valueName).empty());
            if (!name->ppd.empty()) {
                EXPECT_FALSE(PpdDefaultOf(setting->key, choice.valueName).empty());
            }
        }
    }
    EXPECT_EQ(PpdDefaultOf(kKeyMonoColor, kColorAuto), PpdChoiceOf(kKeyMonoColor, kColorFull));
    EXPECT_EQ(PpdChoiceOf(kKeyMonoColor, kColorAuto), "");
}

// What CUPS and IPP clients need: the standard attributes, and the PPD names CUPS maps them to.
TEST(SettingNames, StandardNamesWhereCupsAndIppHaveThem) {
    const struct {
        std::string_view key;
        std::string_view value;
        std::string_view ipp;
        std::string_view ppd;
    } cases[] = {
        {kKeyDuplex, kDuplexLongEdge, "two-sided-long-edge", "DuplexNoTumble"},
        {kKeyDuplex, kDuplexShortEdge, "two-sided-short-edge", "DuplexTumble"},
        {kKeyDuplex, kDuplexNone, "one-sided", "None"},
        {kKeyMonoColor, kColorFull, "color", "RGB"},
        {kKeyMonoColor, kColorMono, "monochrome", "Gray"},
        {kKeyResolution, "Draft", "3", "Draft"},
        {kKeyResolution, "Fine", "5", "High"},
        {kKeyMediaType, "EnvThin", "envelope-lightweight", "EnvThin"},
        {kKeyMediaType, "Recycled", "quorvel-recycled", "Recycled"},
        {kKeyInputSlot, "MPTray", "by-pass-tray", "MPTray"},
        {kKeyTonerSave, kValueOn, "on", "ON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + std::string(c.value));
        EXPECT_EQ(IppKeywordOf(c.key, c.value), c.ipp);
        EXPECT_EQ(PpdChoiceOf(c.key, c.value), c.ppd);
    }
    EXPECT_EQ(PpdKeywordOf(kKeyDuplex), "Duplex");
    EXPECT_EQ(PpdKeywordOf(kKeyMonoColor), "ColorModel");
    EXPECT_EQ(PpdKeywordOf(kKeyResolution), "cupsPrintQuality");
    EXPECT_EQ(PpdKeywordOf(kKeyCopies), "") << "CUPS handles copies";
    EXPECT_EQ(IppAttributeOf(kKeyTonerSave), "quorvel-toner-save-mode");
    EXPECT_EQ(ValueNameOfIpp(kKeyMediaType, "stationery-recycled"), "")
        << "not a registered media type";
}

// A label a person reads: not the keyword, not shouting, no words run together.
bool LooksLikeAKeyword(std::string_view text) {
    if (text.size() > 1 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
            return std::isupper(c) || std::isdigit(c);
        })) {
        return true;  // OFF, ON
    }
    for (std::size_t i = 1; i < text.size(); ++i) {
        if (std::islower(static_cast<unsigned char>(text[i - 1])) &&
            std::isupper(static_cast<unsigned char>(text[i]))) {
            return true;  // TonerSaveMode, RedKey
        }
    }
    return text.starts_with("QV") || text.starts_with("Qv");
}

// Every setting and every value of the model has a label for print dialogs, while the model's own
// names and display names stay what they are.
TEST(SettingLabels, EverySettingAndValueOfTheModelHasAProperLabel) {
    qvtest::ModelRoot root;
    ModelData data;
    std::string error;
    ASSERT_EQ(LoadModelData(root.root(), "pw5100", data, error), 0) << error;
    ASSERT_FALSE(data.settings.empty());
    for (const Setting& setting : data.settings) {
        SCOPED_TRACE(setting.key);
        EXPECT_FALSE(LooksLikeAKeyword(SettingLabelOf(setting.key))) << SettingLabelOf(setting.key);
        for (const SettingChoice& choice : setting.choices) {
            const std::string_view label =
                ValueLabelOf(setting.key, choice.valueName, choice.displayName);
            EXPECT_FALSE(label.empty()) << choice.valueName;
            // Paper names (A4, JB5) are names.
            EXPECT_FALSE(setting.key != kKeyPageSize && LooksLikeAKeyword(label))
                << choice.valueName << ": " << label;
            EXPECT_EQ(label.find("Shot-edged"), std::string_view::npos) << label;
        }
    }
    const Setting* duplex = data.Find(kKeyDuplex);
    ASSERT_NE(duplex, nullptr);
    bool kept = false;
    for (const SettingChoice& choice : duplex->choices) {
        kept = kept || choice.displayName == "Shot-edged binding";
    }
    EXPECT_TRUE(kept) << "the model's own display name stays";
}

TEST(SettingLabels, LabelsOfSomeSettingsAndValues) {
    const struct {
        const char* key;
        const char* value;  // empty: the setting's label
        const char* label;
    } cases[] = {
        {"TonerSaveMode", "", "Toner Save Mode"},
        {"RedKey", "", "Red"},
        {"QVReverse", "", "Reverse Page Order"},
        {"QVDuplex", "DuplexTumble", "Short-Edge (Landscape)"},
        {"QVGray", "ON", "On"},
        {"QVImproveOutput", "OFF", "Off"},
        {"MediaType", "EnvThin", "Thin Envelopes"},
    };
    for (const auto& c : cases) {
        const std::string_view value = c.value;
        EXPECT_EQ(value.empty() ? SettingLabelOf(c.key) : ValueLabelOf(c.key, value, "model's"),
                  c.label)
            << c.key << " " << c.value;
    }
    EXPECT_EQ(ValueLabelOf("QVColorMatching", "Vivid", "Vivid"), "Vivid") << "the model's own";
    EXPECT_EQ(SettingLabelOf("Language"), "Language") << "no label: the key";
}

}  // namespace
}  // namespace qvspool
