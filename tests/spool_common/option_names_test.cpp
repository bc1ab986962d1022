/*
 * Checks how an option, given as a name and a value, is turned into changes of a model's settings
 * or refused with a reason. ResolveOption works on a loaded ModelData: it returns 0 and the list
 * of changes, or 2 with a message and no changes. Two tables of cases drive it, and the fixture
 * loads the pw5100 anew for each test, since the accepted values, ranges and suggestions depend on
 * that model. The helpers that find similar names are checked on a fixed list, without a model.
 */
#include "spool_common/option_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/spool_common/model_fixture.h"

namespace qvspool {
namespace {

class OptionNames : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // A fatal failure in SetUp makes the test framework skip the test body, so no case runs on
        // a record that was not loaded.
        ASSERT_EQ(LoadModelData(root_.root(), "pw5100", data_, error), 0) << error;
    }
    qvtest::ModelRoot root_;
    ModelData data_;
};

// The changes are a list because one media value can name several things at once, such as a paper
// and a tray.
struct Accepted {
    const char* name;
    const char* value;
    std::vector<SettingChange> changes;
};

// The model's own setting names are given with their exact values. The lp names are matched
// without regard to case, for names and values alike: Media-Source=TRAY1 gives InputSlot=Tray1.
// Standard paper names lead to the model's paper of that size, so na_ledger_11x17in gives
// Tabloid_S. A media value may be a comma list whose parts are resolved one by one:
// "Manual,postcard,labels" gives InputSlot, PageSize and MediaType, in the order of the parts.
TEST_F(OptionNames, MapsLpNamesAndPaperNamesToTheModelsSettings) {
    // clang-format off
    const Accepted cases[] = {
        {"PageSize", "Letter", {{"PageSize", "Letter"}}},
        {"Copies", "12", {{"Copies", "12"}}},
        {"QVSkipBlank", "ON", {{"QVSkipBlank", "ON"}}},
        {"media", "a4", {{"PageSize", "A4"}}},
        {"media", "LETTER", {{"PageSize", "Letter"}}},
        {"media", "qva4_b", {{"PageSize", "QvA4_B"}}},
        {"media", "iso_a4_210x297mm", {{"PageSize", "A4"}}},
        {"media", "na_letter_8.5x11in", {{"PageSize", "Letter"}}},
        {"media", "na_ledger_11x17in", {{"PageSize", "Tabloid_S"}}},
        {"media", "iso_a5_148x210mm", {{"PageSize", "A5"}}},
        {"media", "jis_b5_182x257mm", {{"PageSize", "JISB5"}}},
        {"media", "4x6", {{"PageSize", "QvPostC4x6_S"}}},
        {"media", "iso-a6", {{"PageSize", "A6"}}},
        {"media", "Com-10", {{"PageSize", "Env10"}}},
        {"media", "hagaki", {{"PageSize", "Postcard"}}},
        {"copies", "3", {{"Copies", "3"}}},
        {"sides", "one-sided", {{"QVDuplex", "None"}}},
        {"sides", "two-sided-long-edge", {{"QVDuplex", "DuplexNoTumble"}}},
        {"sides", "two-sided-short-edge", {{"QVDuplex", "DuplexTumble"}}},
        {"print-color-mode", "color", {{"QVMonoColor", "FullColor"}}},
        {"print-color-mode", "monochrome", {{"QVMonoColor", "Mono"}}},
        {"print-color-mode", "auto", {{"QVMonoColor", "Auto"}}},
        {"print-quality", "3", {{"QVResolution", "Draft"}}},
        {"print-quality", "4", {{"QVResolution", "Normal"}}},
        {"print-quality", "5", {{"QVResolution", "Fine"}}},
        {"collate", "true", {{"Collate", "ON"}}},
        {"collate", "false", {{"Collate", "OFF"}}},
        {"media-type", "stationery-heavyweight", {{"MediaType", "Thick"}}},
        {"media-type", "glossy", {{"MediaType", "Glossy"}}},
        {"media-type", "Bond Paper", {{"MediaType", "BOND"}}},
        {"media-source", "tray-2", {{"InputSlot", "Tray2"}}},
        {"media-source", "by-pass-tray", {{"InputSlot", "MPTray"}}},
        {"media-source", "manual", {{"InputSlot", "Manual"}}},
        {"Media-Source", "TRAY1", {{"InputSlot", "Tray1"}}},
        {"media", "a4,tray-2", {{"PageSize", "A4"}, {"InputSlot", "Tray2"}}},
        {"media", "Manual,postcard,labels", {{"InputSlot", "Manual"}, {"PageSize", "Postcard"}, {"MediaType", "Label"}}},
        {"media", "a5,envelope-lightweight", {{"PageSize", "A5"}, {"MediaType", "EnvThin"}}},
        {"media-type", "envelope-lightweight", {{"MediaType", "EnvThin"}}},
        {"media-type", "envelope-heavyweight", {{"MediaType", "EnvThick"}}},
        {"media-type", "quorvel-recycled", {{"MediaType", "Recycled"}}},
        {"media-type", "Recycled Paper", {{"MediaType", "Recycled"}}},
        {"multiple-document-handling", "separate-documents-collated-copies", {{"Collate", "ON"}}},
        {"quorvel-toner-save-mode", "on", {{"TonerSaveMode", "ON"}}},
        {"Quorvel-Toner-Save-Mode", "OFF", {{"TonerSaveMode", "OFF"}}},
        {"quorvel-improve-print-output", "less-paper-curl", {{"QVImproveOutput", "QVLessPaperCurl"}}},
        {"quorvel-brightness", "-5", {{"Brightness", "-5"}}},
        {"quorvel-color-matching", "Vivid", {{"QVColorMatching", "Vivid"}}},
        {"quorvel-skip-blank-pages", "on", {{"QVSkipBlank", "ON"}}},
    };
    // clang-format on
    for (const Accepted& c : cases) {
        // New for each case, so that changes from an earlier case cannot be mistaken for this
        // one's.
        std::vector<SettingChange> changes;
        std::string error;
        EXPECT_EQ(ResolveOption(data_, c.name, c.value, changes, error), 0)
            << c.name << "=" << c.value << ": " << error;
        // Compares the whole list, so an extra change or another order fails too.
        EXPECT_EQ(changes, c.changes) << c.name << "=" << c.value;
    }
}

// The message is the beginning of the expected text. A case may leave the end open, for example
// after the first suggestion.
struct Refused {
    const char* name;
    const char* value;
    const char* message;
};

// The messages keep two refusals apart: a value the table knows but this model does not enable
// (MediaType=Inkjet) and a value the setting does not have at all (PageSize=Leter). Case matters
// for the model's own names, so PageSize=a4 is refused with a hint, while media=a4 is accepted.
// Numbers must be whole and in range: "2x" is not a number, and 21 is just past the brightness
// limit of 20.
TEST_F(OptionNames, SaysWhyAValueIsWrongAndWhatIsClose) {
    // clang-format off
    const Refused cases[] = {
        {"Copies", "abc", "not a number (Copies takes 1..999)"},
        {"copies", "2x", "not a number (Copies takes 1..999)"},
        {"Copies", "0", "out of the pw5100's range 1..999"},
        {"Brightness", "21", "out of the pw5100's range -20..20"},
        {"Copies", "", "the value is empty"},
        {"MediaType", "Inkjet", "the pw5100 does not allow this value"},
        {"media-type", "stationery-inkjet", "the pw5100 does not allow this value"},
        {"InputSlot", "Tray4", "the pw5100 does not allow this value (did you mean Tray1 or Tray2?)"},
        {"MediaType", "plain", "not a value of this setting (did you mean Plain"},
        {"PageSize", "Leter", "not a value of this setting (did you mean Letter?)"},
        {"PageSize", "a4", "not a value of this setting (did you mean A4"},
        {"QVSkipBlank", "on", "not a value of this setting (did you mean ON?)"},
        {"media", "A7", "the pw5100 has no paper size A7 (did you mean A3, A4 or A5?)"},
        {"media", "Leter", "the pw5100 has no paper size Leter (did you mean Letter"},
        {"media", "iso_a7_74x105mm", "the pw5100 has no paper of that size (74 x 105 mm)"},
        {"media", "nonsense", "the pw5100 has no paper size nonsense"},
        {"media", "a4,tray-9", "tray-9: the pw5100 has no paper size tray-9"},
        {"sides", "duplex", "not a value of sides (values: one-sided, two-sided-long-edge or two-sided-short-edge)"},
        {"sides", "one-side", "not a value of sides (did you mean one-sided?)"},
        {"print-quality", "6", "not a value of print-quality (did you mean 3, 4 or 5?)"},
        {"collate", "yes", "not a value of collate (values: true or false)"},
        {"Colour", "Mono", "'Colour' is not a setting of the pw5100"},
        {"PageSise", "A4", "'PageSise' is not a setting of the pw5100 (did you mean PageSize?)"},
        {"Language", "us", "'Language' is not a setting of the pw5100"},
        {"media-type", "stationery-recycled", "not a value of media-type"},
        {"quorvel-toner-save-mode", "yes", "not a value of quorvel-toner-save-mode (values: off or on)"},
        {"quorvel-toner-save-mode", "ON ", "not a value of quorvel-toner-save-mode (did you mean on?)"},
        {"quorvel-brightness", "21", "out of the pw5100's range -20..20"},
        {"quorvel-toner-save", "on", "'quorvel-toner-save' is not a setting of the pw5100 (did you mean quorvel-toner-save-mode"},
        {"multiple-document-handling", "single-document", "not a value of multiple-document-handling"},
    };
    // clang-format on
    for (const Refused& c : cases) {
        std::vector<SettingChange> changes;
        std::string error;
        // The status is 2 for each kind of refusal; only the text tells them apart.
        EXPECT_EQ(ResolveOption(data_, c.name, c.value, changes, error), 2)
            << c.name << "=" << c.value;
        EXPECT_TRUE(error.starts_with(c.message)) << c.name << "=" << c.value << ": " << error;
        // Matters for lists such as "a4,tray-9": the first part could be resolved, but with one
        // part wrong no change may be handed back.
        EXPECT_TRUE(changes.empty()) << c.name << "=" << c.value;
    }
}

TEST(ClosestNames, OffersOnlyLikelySlipsBestFirst) {
    const std::vector<std::string> names = {"A3", "A4", "A5", "Letter", "QvLetter_B", "Legal"};
    // Case is ignored in the comparison, so A4 is the best match for a4. A3 and A5 are one
    // character away and follow in the order of the list.
    EXPECT_EQ(ClosestNames("a4", names), (std::vector<std::string>{"A4", "A3", "A5"}));
    // Two swapped letters still count as a slip. QvLetter_B is not offered here, although it is
    // offered for the correctly spelled name below.
    EXPECT_EQ(ClosestNames("Lettre", names), (std::vector<std::string>{"Letter"}));
    EXPECT_EQ(ClosestNames("letter", names, 5), (std::vector<std::string>{"Letter", "QvLetter_B"}));
    // A name unlike the others gives no suggestion rather than the least bad one.
    EXPECT_TRUE(ClosestNames("Tabloid", names).empty());
    // The text begins with a space, so it can be put straight after a message. With nothing to
    // suggest it is empty, and the message stays as it is.
    EXPECT_EQ(DidYouMean("Lega", names), " (did you mean Legal?)");
    EXPECT_EQ(DidYouMean("zzz", names), "");
}

}  // namespace
}  // namespace qvspool
