#include "spool_common/spooler_labels.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "spool_common/model_data.h"
#include "tests/spool_common/model_fixture.h"

namespace qvspool {
namespace {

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

TEST(SpoolerLabels, ProductNameHasTheMakerAndTheModelInCapitals) {
    EXPECT_EQ(ProductName("pw5100"), "Quorvel PW5100");
    EXPECT_EQ(ProductName("pw5100n"), "Quorvel PW5100N");
}

// Every setting and every value of the model has a label for print dialogs, while the model's own
// names and display names stay what they are.
TEST(SpoolerLabels, EverySettingAndValueOfTheModelHasAProperLabel) {
    qvtest::ModelRoot root;
    ModelData data;
    std::string error;
    ASSERT_EQ(LoadModelData(root.root(), "pw5100", data, error), 0) << error;
    ASSERT_FALSE(data.settings.empty());
    for (const Setting& setting : data.settings) {
        SCOPED_TRACE(setting.key);
        EXPECT_FALSE(LooksLikeAKeyword(SettingLabel(setting.key))) << SettingLabel(setting.key);
        for (const SettingChoice& choice : setting.choices) {
            const std::string_view label =
                ValueLabel(setting.key, choice.valueName, choice.displayName);
            EXPECT_FALSE(label.empty()) << choice.valueName;
            // Paper names (A4, JB5) are names.
            EXPECT_FALSE(setting.key != "PageSize" && LooksLikeAKeyword(label))
                << choice.valueName << ": " << label;
            EXPECT_EQ(label.find("Shot-edged"), std::string_view::npos) << label;
        }
    }
    const Setting* duplex = data.Find("QVDuplex");
    ASSERT_NE(duplex, nullptr);
    bool kept = false;
    for (const SettingChoice& choice : duplex->choices) {
        kept = kept || choice.displayName == "Shot-edged binding";
    }
    EXPECT_TRUE(kept) << "the model's own display name stays";
}

TEST(SpoolerLabels, LabelsOfSomeSettingsAndValues) {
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
    };
    for (const auto& c : cases) {
        const std::string_view value = c.value;
        EXPECT_EQ(value.empty() ? SettingLabel(c.key) : ValueLabel(c.key, value, "model's"),
                  c.label)
            << c.key << " " << c.value;
    }
    EXPECT_EQ(ValueLabel("QVColorMatching", "Vivid", "Vivid"), "Vivid") << "the model's own";
}

}  // namespace
}  // namespace qvspool
