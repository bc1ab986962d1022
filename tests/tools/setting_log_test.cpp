/*
 * Checks how DecodeSettingLog turns a job-setting log, an identification followed by hexadecimal
 * codes, into named fields. Each Case pairs a log with the values expected from it; the
 * parameterised test strips the blanks, decodes the text and compares field by field. Shortened
 * logs still have to give six fields, with a marker for a setting that is missing. A separate test
 * covers logs refused outright, which must come back with valid false.
 */
#include "tools/setting_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qvjob {
namespace {

// Blanks aside, a full log has 38 characters: 10 of identification, 8 for media and 4 for each
// other field. One missing field leaves 34, two leave 30. Length alone does not tell which is
// missing: after media, 0009 0001 0100 0007 lacks quality, while 0003 0009 0001 0007 lacks duplex.
struct Case {
    const char* log;
    // Needs six entries, as the test indexes it without checking its size. Settings that share one
    // code are joined with "or" in a single entry.
    std::vector<std::string> values;  // media, quality, paper, colour, duplex, source
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.log;
}

class SettingLogDecodes : public testing::TestWithParam<Case> {};

TEST_P(SettingLogDecodes, IntoTheSettingsThatGiveEachCode) {
    const Case& c = GetParam();
    std::string text = c.log;
    std::erase(text, ' ');
    DecodedLog log = DecodeSettingLog(text);
    ASSERT_TRUE(log.valid) << log.problem;
    // Fatal, because the loop below indexes the fields up to 5.
    ASSERT_EQ(log.fields.size(), 6u);
    const char* names[] = {"media", "quality", "paper", "colour", "duplex", "source"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(log.fields[i].name, names[i]);
        EXPECT_EQ(log.fields[i].value, c.values[i]) << names[i];
    }
}

// Logs are written with a blank between the fields, for reading; the decoder sees them without.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Logs, SettingLogDecodes, testing::Values(
    Case{"I000403611 00000001 0002 0009 0001 0000 0007",
         {"Plain or Thick", "Normal", "A4", "Mono", "None", "AutoSelect"}},
    Case{"I000403611 00000107 0003 0112 0002 0100 0001",
         {"Glossy", "Fine", "QvA4_B", "FullColor or Auto", "DuplexNoTumble", "Tray1"}},
    Case{"I000403611 00000004 0001 0113 0002 0102 0004",
         {"Thin", "Draft", "QvA3_B_B or QvLedger_B_B or QvLetter_B", "FullColor or Auto",
          "DuplexTumble", "Manual"}},
    // Paper codes that the log trades or renames.
    Case{"I000403611 00000009 0002 0022 0002 0000 0100",
         {"Recycled", "Normal", "ISOB5", "FullColor or Auto", "None", "Tray3"}},
    Case{"I000403611 00000006 0002 000D 0002 0000 010E",
         {"Env", "Normal", "JISB5", "FullColor or Auto", "None", "Tray5"}},
    Case{"I000403611 00000006 0002 004A 0002 0000 0102",
         {"Env", "Normal", "EnvChou4", "FullColor or Auto", "None", "MPTray"}},
    Case{"I000403611 00000006 0002 0049 0002 0000 0002",
         {"Env", "Normal", "EnvChou3", "FullColor or Auto", "None", "Tray2"}},
    Case{"I000403611 0000011A 0002 010E 0002 0000 0101",
         {"PlainHagakiAddr", "Normal", "210x270mm", "FullColor or Auto", "None", "Tray4"}},
    Case{"I000403611 00000001 0002 0105 0002 0000 0007",
         {"Plain or Thick", "Normal", "Qv3x5", "FullColor or Auto", "None", "AutoSelect"}},
    // Fields that the log leaves out, and codes that no setting gives.
    Case{"I000403611 00000001 0009 0002 0007",
         {"Plain or Thick", "(left out)", "A4", "FullColor or Auto", "(left out)", "AutoSelect"}},
    Case{"I000403611 00000001 0009 0001 0100 0007",
         {"Plain or Thick", "(left out)", "A4", "Mono", "DuplexNoTumble", "AutoSelect"}},
    Case{"I000403611 00000001 0003 0009 0001 0007",
         {"Plain or Thick", "Fine", "A4", "Mono", "(left out)", "AutoSelect"}},
    Case{"I000403611 00000003 0005 0004 0003 0001 0009",
         {"(unknown code)", "(unknown code)", "(unknown code)", "(unknown code)", "(unknown code)",
          "(unknown code)"}},
    Case{"I000403611 0000000a 0002 0009 0002 0000 0007",
         {"(unknown code)", "Normal", "A4", "FullColor or Auto", "None", "AutoSelect"}}));
// clang-format on

TEST(SettingLog, RefusesAnotherIdentificationOrLength) {
    // The codes are those of the first decoding case, so only the identification's last digit can
    // cause the refusal.
    EXPECT_FALSE(DecodeSettingLog("I000403612"
                                  "00000001"
                                  "0002"
                                  "0009"
                                  "0001"
                                  "0000"
                                  "0007")
                     .valid);
    // The last field is cut to two digits, giving 36 characters, which is none of the lengths 38,
    // 34 and 30.
    EXPECT_FALSE(DecodeSettingLog("I000403611"
                                  "00000001"
                                  "0002"
                                  "0009"
                                  "0001"
                                  "0000"
                                  "00")
                     .valid);
    EXPECT_FALSE(DecodeSettingLog("").valid);
}

}  // namespace
}  // namespace qvjob
