/*
 * Feeds small function-list texts to ReadFunctionList and compares the record's parameter table
 * with the state a new record starts in. A case states only the differences: items enabled on top
 * of the initial flags, and rows whose range is replaced. The parameterized test applies these to
 * a copy of InitialRows() and then compares all rows, so a flag or bound changed by mistake fails
 * just like one that was missed. A separate test covers a path that cannot be opened.
 */
#include "printconf/function_list.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "settings/param_table.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

// Both numbers are used as indexes without a check: row into the parameter table (0 to 21), items
// into that row's nEnable (below kMaxItems). For example {0, {0, 11}} expects nEnable[0] and
// nEnable[11] of row 0 to be 1.
struct Enabled {
    int row;
    std::vector<int> items;  // enabled in addition to the initial state
};

// The bounds as they must stand in the record afterwards, not as written in the text: lower one
// first and already held to 16 bits. "999~1" is therefore listed as 1, 999 and "1~40000" as 1,
// 32767.
struct Range {
    int row;
    int min;
    int max;
};

// Empty vectors mean that the text must leave the table in its initial state. The name becomes
// part of the test's name, so it must be unique and made of letters and digits.
struct FunctionListCase {
    const char* name;
    const char* text;
    std::vector<Enabled> enabled;
    std::vector<Range> ranges;
};

// Every row of a new record; the reader changes only those of the record it is given.
const std::vector<Param>& InitialRows() {
    // Must come before rows, which is copied out of its table on the first call.
    static const RcInfo fresh;
    static const std::vector<Param> rows(fresh.pParamTable, fresh.pParamTable + fresh.nParamCount);
    return rows;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FunctionListCase. Without it a failure would show the struct as raw bytes.
void PrintTo(const FunctionListCase& c, std::ostream* os) {
    *os << c.name;
}

class FunctionListTest : public testing::TestWithParam<FunctionListCase> {
  protected:
    // A fatal failure here skips the test body, whose loop indexes 22 rows in both tables.
    void SetUp() override { ASSERT_EQ(InitialRows().size(), 22u); }
    // GoogleTest builds a new fixture for each case, so no flags or ranges carry over from the
    // case before.
    RcInfo rc_;
    qvtest::TempDir temp_;
};

TEST_P(FunctionListTest, SetsExactlyTheExpectedFlagsAndRanges) {
    const FunctionListCase& c = GetParam();
    const std::string path = temp_.File("func");
    qvtest::WriteFile(path, c.text);

    testing::internal::CaptureStderr();
    const int result = ReadFunctionList(path.c_str(), &rc_);
    // Fetching the text also ends the capture. It has to precede the ASSERT below, which returns
    // on failure and would leave stderr captured for the next test.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(result, 0);

    // A copy, because the initial rows are shared by all cases.
    std::vector<Param> expected = InitialRows();
    for (const Enabled& e : c.enabled) {
        for (int item : e.items) {
            expected[e.row].nEnable[item] = 1;
        }
    }
    for (const Range& r : c.ranges) {
        // The cast would silently wrap a bound outside the 16-bit range, so cases must list the
        // limit itself, such as -32768 for "-70000~5".
        expected[r.row].nMin = static_cast<std::int16_t>(r.min);
        expected[r.row].nMax = static_cast<std::int16_t>(r.max);
    }
    for (int row = 0; row < 22; ++row) {
        const Param& got = rc_.pParamTable[row];
        // Goes through every slot, not just the listed items: for PageSize={Postcard} only item 25
        // may be newly set, and a second match would fail here.
        for (int item = 0; item < kMaxItems; ++item) {
            EXPECT_EQ(got.nEnable[item], expected[row].nEnable[item])
                << "row " << row << " item " << item;
        }
        EXPECT_EQ(got.nMin, expected[row].nMin) << "row " << row;
        EXPECT_EQ(got.nMax, expected[row].nMax) << "row " << row;
        // Nothing else of a row changes.
        EXPECT_EQ(got.nIndex, expected[row].nIndex) << "row " << row;
        EXPECT_EQ(got.nValue, expected[row].nValue) << "row " << row;
    }
}

// Row numbers: 0 MediaType, 1 PageSize, 4 Copies, 5 Collate, 13 Brightness, 14 Contrast.
const FunctionListCase kCases[] = {
    {"EmptyFile", "", {}, {}},
    {"ListEnablesNamedItems", "[SelectionItem]\nMediaType={Plain,Glossy}\n", {{0, {0, 11}}}, {}},
    {"LinesBeforeFirstSectionIgnored",
     "MediaType={Thin}\n[SelectionItem]\nMediaType={Plain}\n",
     {{0, {0}}},
     {}},
    {"OtherSectionIgnored",
     "[SelectionItem]\nMediaType={Plain}\n[Other]\nMediaType={Thin}\n",
     {{0, {0}}},
     {}},
    {"SectionEnteredAgain",
     "[SelectionItem]\n[Other]\nMediaType={Thin}\n[SelectionItem]\nMediaType={Thick}\n",
     {{0, {2}}},
     {}},
    {"SectionNameIsCaseSensitive", "[selectionitem]\nMediaType={Thin}\n", {}, {}},
    {"SectionWithTrailingTextIsOther", "[SelectionItem]x\nMediaType={Thin}\n", {}, {}},
    {"BlanksDeletedEverywhere",
     "[ Selection Item ]\n\tMediaType = { Plain , Thin }\n",
     {{0, {0, 1}}},
     {}},
    {"CommentsAndEmptyLinesIgnored",
     "#[SelectionItem]\n\n[SelectionItem]\n#MediaType={Thin}\n",
     {},
     {}},
    {"DuplicateValueNameEnablesFirstOnly",
     "[SelectionItem]\nPageSize={Postcard}\n",
     {{1, {25}}},
     {}},
    {"ValueNamesCaseSensitive", "[SelectionItem]\nMediaType={plain,THIN}\n", {}, {}},
    {"UnknownEntriesSkipped", "[SelectionItem]\nMediaType={Foo,Thin,}\n", {{0, {1}}}, {}},
    {"UnclosedListDropsLastEntry",
     "[SelectionItem]\nMediaType={Plain,Glossy,Thin\n",
     {{0, {0, 11}}},
     {}},
    {"UnclosedSingleEntryDropped", "[SelectionItem]\nMediaType={Thin\n", {}, {}},
    {"EmptyListEnablesNothing", "[SelectionItem]\nMediaType={}\n", {}, {}},
    {"ListWithoutBracesIgnored", "[SelectionItem]\nMediaType=Thin\n", {}, {}},
    {"LinesAddUp",
     "[SelectionItem]\nMediaType={Plain}\nMediaType={Thin}\nCollate={ON}\n",
     {{0, {0, 1}}, {5, {1}}},
     {}},
    {"UnknownKeyAndNoEqualsIgnored", "[SelectionItem]\nFoo={Plain}\nMediaType\n{Plain}\n", {}, {}},
    {"RangeTaken", "[SelectionItem]\nCopies={\"1~999\"}\n", {}, {{4, 1, 999}}},
    {"RangeReversed", "[SelectionItem]\nCopies={\"999~1\"}\n", {}, {{4, 1, 999}}},
    {"NegativeRange", "[SelectionItem]\nBrightness={\"-20~20\"}\n", {}, {{13, -20, 20}}},
    {"EmptyLowerBoundReadsZero", "[SelectionItem]\nCopies={\"~5\"}\n", {}, {{4, 0, 5}}},
    {"EmptyUpperBoundReadsZero", "[SelectionItem]\nBrightness={\"-5~\"}\n", {}, {{13, -5, 0}}},
    {"RangeWithoutClosingBrace", "[SelectionItem]\nCopies={\"2~9\"\n", {}, {{4, 2, 9}}},
    {"RangeBoundsReadLikeNumbers", "[SelectionItem]\nContrast={\"3x~+7y\"}\n", {}, {{14, 3, 7}}},
    {"WideRangeHeldAtTheField", "[SelectionItem]\nCopies={\"1~40000\"}\n", {}, {{4, 1, 32767}}},
    {"RangeBeyond32BitsHeld", "[SelectionItem]\nCopies={\"1~4294967297\"}\n", {}, {{4, 1, 32767}}},
    {"RangeBelowTheField", "[SelectionItem]\nBrightness={\"-70000~5\"}\n", {}, {{13, -32768, 5}}},
    {"RangeBothBeyondTheField",
     "[SelectionItem]\nCopies={\"-99999999999~99999999999\"}\n",
     {},
     {{4, -32768, 32767}}},
    {"RangeWithoutQuotesIgnored", "[SelectionItem]\nCopies={1~999}\n", {}, {}},
    {"RangeWithoutSecondQuoteIgnored", "[SelectionItem]\nCopies={\"1~999}\n", {}, {}},
    {"RangeWithoutTildeIgnored", "[SelectionItem]\nCopies={\"999\"}\n", {}, {}},
    {"RangeWithoutBraceIgnored", "[SelectionItem]\nCopies=\"1~999\"\n", {}, {}},
    {"LastRangeWins",
     "[SelectionItem]\nCopies={\"1~999\"}\nCopies={\"2~3\"}\nCopies={1~5}\n",
     {},
     {{4, 2, 3}}},
    {"ListOnNumericRowIgnored", "[SelectionItem]\nCopies={Plain}\n", {}, {}},
    {"RangeOnListRowIgnored", "[SelectionItem]\nMediaType={\"1~5\"}\n", {}, {}},
    {"SkipBlankAndLanguageUntouched",
     "[SelectionItem]\nQVSkipBlank={OFF}\nLanguage={us}\nQVSkipBlank={\"1~2\"}\n",
     {},
     {}},
    {"CarriageReturnAfterBraceHarmless",
     "[SelectionItem]\nMediaType={Plain,Thin}\r\n",
     {{0, {0, 1}}},
     {}},
    {"CarriageReturnInsideEntry", "[SelectionItem]\nMediaType={Thin\r,Plain}\n", {{0, {0}}}, {}},
};

INSTANTIATE_TEST_SUITE_P(Rules, FunctionListTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FunctionListCase>& info) {
                             // Names each test after its case, as in
                             // Rules/FunctionListTest.SetsExactlyTheExpectedFlagsAndRanges/EmptyFile,
                             // in place of a bare index that would shift when cases are inserted.
                             return std::string(info.param.name);
                         });

TEST(FunctionListMissing, ReportsThePathAndReturnsOne) {
    qvtest::TempDir temp;
    // Only the path is formed; no file is written there, so opening it fails.
    const std::string path = temp.File("absent");
    RcInfo rc;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadFunctionList(path.c_str(), &rc), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: " + path + " :cannot open file !!\n");
}

}  // namespace
