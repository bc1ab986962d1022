// The settings file reader.
#include "settings/rc_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "settings/param_table.h"
#include "tests/support/child_process.h"
#include "tests/support/settings_record.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"

using qvtest::RcInfoTest;

namespace {

using qvtest::ChildResult;
using qvtest::RunInChild;
using qvtest::TempDir;

// Compared with the whole captured stderr whenever the result is 5, so a second message or a
// missing newline fails the case too.
constexpr const char* kMalformed = "Error: invalid printer name at rc-file !!\n";

// Every row of a record as "Name=value", list rows by value name, numeric rows by number.
std::map<std::string, std::string> RowTexts(const RcInfo& info) {
    std::map<std::string, std::string> texts;
    for (int nRow = 0; nRow < kParamCount; ++nRow) {
        const Param& row = info.pParamTable[nRow];
        if (IsListRow(nRow)) {
            // A negative index means that nothing is selected. Using it as a subscript would read
            // before the start of the value list, so the text "(none)" takes its place.
            texts[row.pszName] = row.nIndex >= 0 ? row.ppszValue[row.nIndex] : "(none)";
        } else {
            texts[row.pszName] = std::to_string(row.nValue);
        }
    }
    return texts;
}

// One settings file and the record it must leave behind. The changes are laid over the rows of an
// untouched record, so a case lists just the rows its file alters, and an empty map says that no
// row moved.
struct ReadCase {
    const char* pszWhat;
    std::string content;
    int nResult;
    std::string section;                         // szSectionName afterwards ("before" if kept)
    std::map<std::string, std::string> changes;  // rows that differ from the initial ones
    // RowTexts shows the name of the selected value but not its position, so a case can pin the
    // index as well; -1 skips that check.
    int nSelectedItem = -1;                      // when set: PageSize's index afterwards
};

// The text has no newline at its end: what a case appends stands on the same line of the file, yet
// starts the second piece. With "MediaType=Thin" appended, the reader stores Thin although the
// line began with #.
std::string LongComment() {
    // 1023 characters fill the first piece; the rest is read as a line of its own.
    return "#" + std::string(1022, 'c');
}

class ReadRcFileTest : public RcInfoTest {};

// Compares the result, stderr, the section name and the full set of rows, so a row changed without
// cause fails just as a missed one does.
TEST_F(ReadRcFileTest, Lines) {
    // Result 5 stands for a bad section: a line other than a comment or blank one before it, an
    // empty name, a name of 32 characters, or a second section line. What was stored before the
    // error stays: [A], Thin, [B] ends with name A and MediaType Thin. Lines that match no key or
    // no value are passed over with result 0. A carriage return is not stripped: "Thin\r" equals
    // no value and the row keeps its old choice, while "7\r" still gives 7, since the number ends
    // at the first character that is no digit.
    const ReadCase kCases[] = {
        {"empty file", "", 0, "before", {}},
        {"only comments and empty lines",
         "# comment\n\n   \n\t# indented\n#MediaType=Thin\n",
         0,
         "before",
         {}},
        {"file as the writer makes it",
         "[QV1234]\nMediaType=Thick\nPageSize=A4\nInputSlot=Tray2\nQVResolution=Fine\n"
         "Copies=3\nCollate=ON\nQVReverse=ON\nQVMonoColor=Mono\nQVColorMatching=Vivid\n"
         "QVGray=ON\nQVEnhanceBlkPrt=ON\nTonerSaveMode=ON\nQVImproveOutput=QVFixIntensity\n"
         "Brightness=-5\nContrast=6\nRedKey=-7\nGreenKey=8\nBlueKey=9\nSaturation=-10\n"
         "QVDuplex=DuplexNoTumble\nQVSkipBlank=ON\nLanguage=canada\n",
         0,
         "QV1234",
         {{"MediaType", "Thick"},
          {"PageSize", "A4"},
          {"InputSlot", "Tray2"},
          {"QVResolution", "Fine"},
          {"Copies", "3"},
          {"Collate", "ON"},
          {"QVReverse", "ON"},
          {"QVMonoColor", "Mono"},
          {"QVColorMatching", "Vivid"},
          {"QVGray", "ON"},
          {"QVEnhanceBlkPrt", "ON"},
          {"TonerSaveMode", "ON"},
          {"QVImproveOutput", "QVFixIntensity"},
          {"Brightness", "-5"},
          {"Contrast", "6"},
          {"RedKey", "-7"},
          {"GreenKey", "8"},
          {"BlueKey", "9"},
          {"Saturation", "-10"},
          {"QVDuplex", "DuplexNoTumble"},
          {"QVSkipBlank", "ON"},
          {"Language", "canada"}}},
        {"comments before the section line",
         "# header\n\n[QV]\nCopies=2\n",
         0,
         "QV",
         {{"Copies", "2"}}},
        {"blanks deleted everywhere",
         " [ QV 12 ] \nCopies = 5\n\tPage Size = A 4\n",
         0,
         "QV12",
         {{"Copies", "5"}, {"PageSize", "A4"}}},
        {"section without bracket",
         "[QVmodel\nMediaType=Label\n",
         0,
         "QVmodel",
         {{"MediaType", "Label"}}},
        {"text after bracket ignored",
         "[QV]trailing]x\nMediaType=Thin\n",
         0,
         "QV",
         {{"MediaType", "Thin"}}},
        {"31-character name", "[" + std::string(31, 'n') + "]\n", 0, std::string(31, 'n'), {}},
        {"empty name", "[]\nMediaType=Thin\n", 5, "before", {}},
        {"lone bracket", "[\n", 5, "before", {}},
        {"blank name", "[ \t ]\n", 5, "before", {}},
        {"32-character name", "[" + std::string(32, 'n') + "]\n", 5, "before", {}},
        {"32 characters without bracket", "[" + std::string(32, 'n') + "\n", 5, "before", {}},
        {"carriage returns",
         "[QV]\r\nMediaType=Thin\r\nCopies=7\r\nQVGray=ON\r\n",
         0,
         "QV",
         {{"Copies", "7"}}},
        {"enable flags not consulted",
         "[QV]\nMediaType=Thin\nQVImproveOutput=QVLessPaperCurl\n",
         0,
         "QV",
         {{"MediaType", "Thin"}, {"QVImproveOutput", "QVLessPaperCurl"}}},
        {"ranges not consulted",
         "[QV]\nCopies=500\nBrightness=-99\n",
         0,
         "QV",
         {{"Copies", "500"}, {"Brightness", "-99"}}},
        {"number without digits", "[QV]\nCopies=abc\n", 0, "QV", {{"Copies", "0"}}},
        {"leading number", "[QV]\nCopies=12abc\n", 0, "QV", {{"Copies", "12"}}},
        {"later line wins",
         "[QV]\nMediaType=Thin\nMediaType=Label\n",
         0,
         "QV",
         {{"MediaType", "Label"}}},
        {"unknown key and line without =",
         "[QV]\nFoo=Bar\nNoEqualsHere\nPageSize=A5\n",
         0,
         "QV",
         {{"PageSize", "A5"}}},
        {"key case matters", "[QV]\nmediatype=Thin\nCOPIES=4\n", 0, "QV", {}},
        {"value names compare exactly",
         "[QV]\nCollate=on\nQVImproveOutput=off\nMediaType=Thin\n",
         0,
         "QV",
         {{"MediaType", "Thin"}}},
        {"further = in the value",
         "[QV]\nCopies=5=6\nMediaType=Thin=x\n",
         0,
         "QV",
         {{"Copies", "5"}}},
        {"long comment's second piece is a line",
         "[QV]\n" + LongComment() + "MediaType=Thin\n",
         0,
         "QV",
         {{"MediaType", "Thin"}}},
        {"long comment's second piece as a section",
         "[QV]\n" + LongComment() + "[Other]\n",
         5,
         "QV",
         {}},
        {"parameter line before the section", "MediaType=Thin\n[QV]\n", 5, "before", {}},
        {"unknown line before the section", "Foo\n[QV]\n", 5, "before", {}},
        {"second section keeps earlier rows",
         "[A]\nMediaType=Thin\n[B]\nPageSize=A4\n",
         5,
         "A",
         {{"MediaType", "Thin"}}},
        {"Postcard selects item 25",
         "[QV]\nPageSize=Postcard\n",
         0,
         "QV",
         {{"PageSize", "Postcard"}},
         25},
    };
    const std::map<std::string, std::string> initial = RowTexts(rc_);
    TempDir dir;
    for (const ReadCase& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        // Without a new record the rows set by one case would show up in the next, and the
        // comparison with the initial rows would no longer hold.
        rc_ = RcInfo{};
        // A name that no file in the table contains: finding it afterwards proves that the reader
        // left the field alone, which an empty name could not tell from a cleared one.
        std::snprintf(rc_.szSectionName, sizeof rc_.szSectionName, "before");
        const std::string path = dir.WriteFile("qvtestrc", c.content);
        // No case expects -99, so a result that was never assigned cannot pass for a real one.
        int nResult = -99;
        const std::string err =
            qvtest::CaptureStderr([&] { nResult = ReadRcFile(path.c_str(), &rc_); });
        EXPECT_EQ(nResult, c.nResult);
        // The table holds results 0 and 5 alone; with 0 the reader must stay silent, even about
        // unknown keys and unusable values.
        EXPECT_EQ(err, c.nResult == 5 ? kMalformed : "");
        EXPECT_STREQ(rc_.szSectionName, c.section.c_str());
        std::map<std::string, std::string> expected = initial;
        for (const auto& [name, value] : c.changes) {
            // A misspelt row name in the table would otherwise be added to the map by the
            // assignment below and blamed on the reader. The failed assertion leaves the test, so
            // later cases do not run.
            ASSERT_TRUE(expected.count(name)) << name;
            expected[name] = value;
        }
        EXPECT_EQ(RowTexts(rc_), expected);
        if (c.nSelectedItem >= 0) {
            EXPECT_EQ(Row(kRowPageSize).nIndex, c.nSelectedItem);
        }
    }
}

// A file that cannot be opened gives 1 and names the path, unlike the 5 for bad content, whose
// message carries no path.
TEST_F(ReadRcFileTest, MissingFile) {
    TempDir dir;
    const std::string path = dir.File("absent");
    int nResult = -99;
    const std::string err =
        qvtest::CaptureStderr([&] { nResult = ReadRcFile(path.c_str(), &rc_); });
    EXPECT_EQ(nResult, 1);
    EXPECT_EQ(err, "Error: " + path + " :cannot open file !!\n");
}

TEST_F(ReadRcFileTest, StoresIntoTheGivenRecord) {
    // The read goes into a copy while the fixture's record is watched: its rows and its empty
    // section name must come out unchanged, so the reader may not store into shared rows.
    RcInfo other = rc_;
    const Param* rows = other.pParamTable;
    TempDir dir;
    const std::string path = dir.WriteFile("rc", "[Other]\nMediaType=Thin\nCopies=4\n");
    const std::map<std::string, std::string> before = RowTexts(rc_);

    EXPECT_EQ(ReadRcFile(path.c_str(), &other), 0);
    EXPECT_STREQ(other.szSectionName, "Other");
    EXPECT_STREQ(rows[kRowMediaType].ppszValue[rows[kRowMediaType].nIndex], "Thin");
    EXPECT_EQ(rows[kRowCopies].nValue, 4);
    EXPECT_EQ(RowTexts(rc_), before);
    EXPECT_STREQ(rc_.szSectionName, "");
}

// A folder reads as nothing and /dev/zero never ends; neither may pass for a settings file. Each
// runs in a child with an alarm, so that a reader that does not end fails instead of hanging.
TEST_F(ReadRcFileTest, NotARegularFileCannotBeOpened) {
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    // Opening a fifo for reading normally blocks until a writer appears, and none ever does here;
    // this is one of the paths that need the alarm.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.File("folder");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // /dev/null ends at once and would look like the empty file, which is accepted with 0, so it
    // has to be refused for its kind and not for its content.
    for (const std::string& path :
         {folder, std::string("/dev/zero"), std::string("/dev/null"), fifo}) {
        SCOPED_TRACE(path);
        const ChildResult child = RunInChild([&] {
            ::alarm(20);
            int nResult = -99;
            const std::string err =
                qvtest::CaptureStderr([&] { nResult = ReadRcFile(path.c_str(), &rc_); });
            // The child's record is lost when it exits, so result and message travel through its
            // standard output. If the alarm ends the child during the read, this line is not
            // reached and the comparison of the output fails.
            std::printf("%d %s", nResult, err.c_str());
        });
        EXPECT_EQ(child.exitStatus, 0);
        EXPECT_EQ(child.out, "1 Error: " + path + " :cannot open file !!\n");
    }
}

using ReadRcFileDeathTest = ReadRcFileTest;

// /dev/null is itself refused with result 1, so the death also shows that the record is checked
// before that return. The assertion has to be compiled in: with NDEBUG there would be no death to
// see.
TEST_F(ReadRcFileDeathTest, NullRecord) {
    EXPECT_DEATH(ReadRcFile("/dev/null", nullptr), "Assertion `pRcInfo' failed");
}

}  // namespace
