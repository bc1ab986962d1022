// Operations on the rows.
#include "settings/param_ops.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>

#include "settings/param_table.h"
#include "tests/support/settings_record.h"

using qvtest::RcInfoTest;

namespace {

using ParamOps = RcInfoTest;
using ParamOpsDeathTest = RcInfoTest;

// Checks the functions that look up, read, select and set values in a record's parameter rows,
// using the fixture's rc_ and its Row accessor. Tables pair a row and an input with the returned
// code and, for calls that change a row, the state it is left in. Where a case needs the initial
// row state, the loop assigns a fresh RcInfo first, since selections and ranges would otherwise
// carry over. The death tests pin the assertions on null arguments, a zero size and a missing
// selection.
struct TypeCase {
    int nRow;
    int nType;
};

TEST_F(ParamOps, GetParamType) {
    // 3 is the answer for row numbers outside the table and also the type of row 20, which does
    // have items, so 3 alone does not mean a bad row number.
    constexpr TypeCase kCases[] = {
        {INT_MIN, 3}, {-1, 3}, {0, 0},  {1, 0},  {3, 0},  {4, 1},  {12, 0},
        {13, 1},      {18, 1}, {19, 0}, {20, 3}, {21, 2}, {22, 3}, {1000, 3},
    };
    for (const TypeCase& c : kCases) {
        EXPECT_EQ(GetParamType(c.nRow, &rc_), c.nType) << "row " << c.nRow;
    }
}

TEST_F(ParamOps, GetParamTypeStopsAtTheRecordsRowCount) {
    // Row 13 has type 1 under the full count. With a count of 10 it gives 3, which shows that the
    // limit comes from the record and not from a constant.
    rc_.nParamCount = 10;
    EXPECT_EQ(GetParamType(9, &rc_), 0);
    EXPECT_EQ(GetParamType(10, &rc_), 3);
    EXPECT_EQ(GetParamType(13, &rc_), 3);
}

struct InnerCase {
    int nRow;
    const char* pszValue;
    int nInner;
};

TEST_F(ParamOps, GetPjpInnerValueOfTheSelectedItem) {
    // The inner value belongs to the selected position but is not that position: "BOND" is item 4
    // of row 0 and gives 6, and "Letter" is item 7 of row 1 and gives 1.
    constexpr InnerCase kCases[] = {
        {0, "BOND", 6},      {0, "Recycled", 5},
        {1, "A4", 9},        {1, "Letter", 1},
        {1, "QvA6_B", 70},   {1, "Postcard", 43},
        {1, "EnvYou2", 306}, {2, "Manual", 7},
        {3, "Fine", 2},      {5, "ON", 1},
        {7, "Mono", 0},      {7, "Auto", 2},
        {8, "Auto", 3},      {19, "DuplexNoTumble", 2},
        {21, "canada", 2},   {21, "other", 0},
    };
    for (const InnerCase& c : kCases) {
        // The last argument 0 turns the enable check off. A fresh record has most list items
        // disabled, so with the check on "BOND" would be refused and the row left without a
        // selection.
        ASSERT_EQ(SetParamItem(c.nRow, c.pszValue, &rc_, 0), 0) << c.pszValue;
        EXPECT_EQ(GetPjpInnerValue(c.nRow, &rc_), c.nInner) << c.pszValue;
    }
    EXPECT_EQ(GetPjpInnerValue(kRowResolution, &rc_), 2);  // untouched since "Fine"
}

TEST_F(ParamOps, GetPjpInnerValueReadsTheGivenRecord) {
    // The copy selects item 7 while rc_ stays on item 0, so the answers 1 and 8 show that each
    // call reads the record it is given.
    RcInfo other = rc_;
    other.pParamTable[kRowPageSize].nIndex = 7;  // Letter
    EXPECT_EQ(GetPjpInnerValue(kRowPageSize, &other), 1);
    EXPECT_EQ(GetPjpInnerValue(kRowPageSize, &rc_), 8);  // A3
}

// GoogleTest runs suites whose names end in DeathTest before the others.
TEST_F(ParamOpsDeathTest, GetPjpInnerValueWithoutSelection) {
    // Copies has no items, so its index is -1 from the start. MediaType is then put in the same
    // state by hand, which is how a refused disabled item leaves a row.
    EXPECT_DEATH(GetPjpInnerValue(kRowCopies, &rc_), "Assertion `pParam->nIndex >= 0' failed");
    Row(kRowMediaType).nIndex = -1;
    EXPECT_DEATH(GetPjpInnerValue(kRowMediaType, &rc_), "Assertion `pParam->nIndex >= 0' failed");
}

TEST_F(ParamOpsDeathTest, NullRecordAndBuffer) {
    char buf[16];
    EXPECT_DEATH(GetParamType(0, nullptr), "Assertion `pRcInfo' failed");
    EXPECT_DEATH(GetParamItemValue(0, nullptr, buf, sizeof buf), "Assertion `pRcInfo' failed");
    EXPECT_DEATH(GetParamItemValue(0, &rc_, nullptr, sizeof buf), "Assertion `pszBuf' failed");
    // A size of zero trips an assertion, whereas a size that is merely too small returns -1, as
    // GetParamItemValue's own table shows.
    EXPECT_DEATH(GetParamItemValue(0, &rc_, buf, 0), "Assertion `nSize' failed");
}

struct ItemValueCase {
    const char* pszWhat;
    int nRow;
    // Preparing the row through a function lets one table mix changed selections, numeric ranges
    // and rows left as they are.
    std::function<void(Param&)> setup;  // applied to the row before the call
    std::size_t nSize;
    int nResult;
    const char* pszText;  // expected text; null when the buffer must stay unwritten
};

TEST_F(ParamOps, GetParamItemValue) {
    const auto none = [](Param&) {};
    // The fields hold 16 bits, hence the casts. The minimum may exceed the maximum: 5..1 contains
    // no number, so the value 3 is refused.
    const auto range = [](int nMin, int nMax, int nValue) {
        return [=](Param& p) {
            p.nMin = static_cast<std::int16_t>(nMin);
            p.nMax = static_cast<std::int16_t>(nMax);
            p.nValue = static_cast<std::int16_t>(nValue);
        };
    };
    const auto index = [](int nIndex) {
        return [=](Param& p) { p.nIndex = static_cast<std::int16_t>(nIndex); };
    };
    // The buffer must hold the text, its terminator and one spare byte: "OFF" needs 5, "-5" needs
    // 4, and the 21 characters of "DoublePostcardRotated" need 23. The row type matters as well:
    // Language, type 2, gives its value name, but QVSkipBlank, type 3, gives -1 although item 0 is
    // selected.
    const ItemValueCase kCases[] = {
        {"OFF fits in 5", kRowCollate, none, 5, 0, "OFF"},
        {"OFF needs a spare byte", kRowCollate, none, 4, -1, nullptr},
        {"OFF in a 1-byte buffer", kRowCollate, none, 1, -1, nullptr},
        {"value name, not display name", kRowImproveOutput, none, 16, 0, "OFF"},
        {"long value name", kRowPageSize, index(27), 64, 0, "DoublePostcardRotated"},
        {"long value name one short", kRowPageSize, index(27), 22, -1, nullptr},
        {"long value name just fits", kRowPageSize, index(27), 23, 0, "DoublePostcardRotated"},
        {"type 2 row", kRowLanguage, none, 8, 0, "us"},
        {"no selection", kRowMediaType, index(-1), 16, -1, nullptr},
        {"selection past the items", kRowMediaType, index(19), 16, -1, nullptr},
        {"Copies 1 outside range 0..0", kRowCopies, none, 16, -1, nullptr},
        {"Copies in range", kRowCopies, range(1, 999, 12), 16, 0, "12"},
        {"numeric needs a spare byte", kRowCopies, range(1, 999, 12), 3, -1, nullptr},
        {"negative value", kRowBrightness, range(-10, 10, -5), 4, 0, "-5"},
        {"value below range", kRowBrightness, range(-10, 10, -11), 16, -1, nullptr},
        {"value above range", kRowBrightness, range(-10, 10, 11), 16, -1, nullptr},
        {"empty range", kRowContrast, range(5, 1, 3), 16, -1, nullptr},
        {"range bound", kRowContrast, range(-3, 3, 3), 16, 0, "3"},
        {"type 3 row with a selection", kRowSkipBlank, none, 16, -1, nullptr},
        {"row 22", 22, none, 16, -1, nullptr},
        {"row -1", -1, none, 16, -1, nullptr},
    };
    for (const ItemValueCase& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        rc_ = RcInfo{};
        // Rows -1 and 22 have no Param to hand to the setup, but the call under test is still made
        // with them.
        if (c.nRow >= 0 && c.nRow < kParamCount) {
            c.setup(Row(c.nRow));
        }
        char buf[64];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(GetParamItemValue(c.nRow, &rc_, buf, c.nSize), c.nResult);
        if (c.pszText != nullptr) {
            EXPECT_STREQ(buf, c.pszText);
        } else {
            // All 64 bytes are compared, so a failing call may not leave even a partial text or a
            // terminator behind.
            EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '#'));
        }
    }
}

struct ByNameCase {
    const char* pszName;
    const char* pszValue;  // null: no result
};

TEST_F(ParamOps, GetParamValueByName) {
    // This lookup does not go by row type as GetParamItemValue does: QVSkipBlank gives "OFF" here.
    // Numeric rows such as Copies have no value names and give null, as do names that differ in
    // case or carry a trailing blank.
    constexpr ByNameCase kCases[] = {
        {"MediaType", "Plain"},
        {"PageSize", "A3"},
        {"QVResolution", "Normal"},
        {"QVImproveOutput", "OFF"},
        {"QVDuplex", "None"},
        {"QVSkipBlank", "OFF"},
        {"Language", "us"},
        {"Copies", nullptr},
        {"Saturation", nullptr},
        {"collate", nullptr},
        {"Collate ", nullptr},
        {"Foo", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const ByNameCase& c : kCases) {
        SCOPED_TRACE(c.pszName ? c.pszName : "(null)");
        const char* pszGot = GetParamValueByName(c.pszName, &rc_);
        if (c.pszValue == nullptr) {
            EXPECT_EQ(pszGot, nullptr);
        } else {
            EXPECT_STREQ(pszGot, c.pszValue);
        }
    }
}

TEST_F(ParamOps, GetParamValueByNameFollowsSelectionAndRecord) {
    // Item 34 has to be set by index, because selecting "Postcard" by name stops at item 25.
    Row(kRowPageSize).nIndex = 34;  // the second "Postcard"
    EXPECT_STREQ(GetParamValueByName("PageSize", &rc_), "Postcard");
    Row(kRowMediaType).nIndex = -1;
    // A missing selection gives null here, whereas GetPjpInnerValue asserts on it.
    EXPECT_EQ(GetParamValueByName("MediaType", &rc_), nullptr);

    RcInfo other = rc_;
    other.pParamTable[kRowDuplex].nIndex = 2;
    EXPECT_STREQ(GetParamValueByName("QVDuplex", &other), "DuplexNoTumble");
    EXPECT_STREQ(GetParamValueByName("QVDuplex", &rc_), "None");
}

struct SelectCase {
    const char* pszWhat;
    int nRow;
    const char* pszValue;
    std::vector<int> enabled;  // items whose flag is set to 1 first
    // 0 means selected, -1 that the row has no such value, and -2 that the value exists but is
    // disabled. On -1 the old selection stays; on -2 it is replaced by -1.
    int nResult;
    int nIndexAfter;
};

// Every case starts from index 1 on the row (when it has items) to see what is kept.
TEST_F(ParamOps, SelectParamItem) {
    // The name is matched before the flag is looked at. With only item 34 enabled, "Postcard"
    // still stops at item 25, finds it disabled and gives -2 instead of moving on to the enabled
    // namesake.
    const SelectCase kCases[] = {
        {"enabled item", kRowMediaType, "Thin", {1}, 0, 1},
        {"enabled item 0", kRowMediaType, "Plain", {0}, 0, 0},
        {"disabled item", kRowMediaType, "Thick", {1}, -2, -1},
        {"unknown value keeps selection", kRowMediaType, "Paper", {0, 1, 2}, -1, 1},
        {"case differs", kRowMediaType, "plain", {0}, -1, 1},
        {"display name is not a value name", kRowMediaType, "Plain Paper", {0}, -1, 1},
        {"Postcard is item 25", kRowPageSize, "Postcard", {25, 34}, 0, 25},
        {"Postcard never item 34", kRowPageSize, "Postcard", {34}, -2, -1},
        {"improve off is a display name", kRowImproveOutput, "off", {0, 1, 2}, -1, 1},
        {"collate on is lower case", kRowCollate, "on", {0, 1}, -1, 1},
        {"collate ON", kRowCollate, "ON", {1}, 0, 1},
        {"skip blank starts enabled", kRowSkipBlank, "OFF", {}, 0, 0},
        {"language starts enabled", kRowLanguage, "other", {}, 0, 2},
        {"last page size", kRowPageSize, "IndianLegal", {42}, 0, 42},
        {"null value", kRowMediaType, nullptr, {0}, -1, 1},
    };
    for (const SelectCase& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        rc_ = RcInfo{};
        Param& row = Row(c.nRow);
        row.nIndex = 1;
        for (int i : c.enabled) {
            row.nEnable[i] = 1;
        }
        EXPECT_EQ(SelectParamItem(c.nRow, c.pszValue, &rc_), c.nResult);
        EXPECT_EQ(row.nIndex, c.nIndexAfter);
        // With the check on, SetParamItem is the same operation.
        row.nIndex = 1;
        // A flag of 7 works as "on", so the check depends on the argument being non-zero, not on
        // its being 1.
        EXPECT_EQ(SetParamItem(c.nRow, c.pszValue, &rc_, 7), c.nResult);
        EXPECT_EQ(row.nIndex, c.nIndexAfter);
    }
}

TEST_F(ParamOps, SelectOnRowsWithoutItems) {
    // -1 and 22 lie just outside the table, and the other two rows are numeric. The braces turn
    // the row constants into int, since the list needs a single element type.
    for (int nRow : {-1, int{kRowCopies}, int{kRowSaturation}, 22}) {
        EXPECT_EQ(SelectParamItem(nRow, "1", &rc_), -1) << nRow;
        EXPECT_EQ(SetParamItem(nRow, "1", &rc_, 0), -1) << nRow;
    }
    EXPECT_EQ(Row(kRowCopies).nIndex, -1);
    EXPECT_EQ(Row(kRowCopies).nValue, 1);
}

TEST_F(ParamOps, SetParamItemUncheckedIgnoresEnableFlags) {
    struct Case {
        int nRow;
        const char* pszValue;
        int nResult;
        int nIndexAfter;
    };
    // No flag is set on these rows, yet "Thin" and "Postcard" are selected. Names are still
    // compared in full: "Thin\r" gives -1 and leaves the index at 1.
    constexpr Case kCases[] = {
        {kRowMediaType, "Thin", 0, 1},       {kRowPageSize, "Postcard", 0, 25},
        {kRowPageSize, "QvHagaki_B", 0, 26}, {kRowImproveOutput, "off", -1, 1},
        {kRowDuplex, "DuplexTumble", 0, 1},  {kRowMediaType, "Thin\r", -1, 1},
    };
    for (const Case& c : kCases) {
        rc_ = RcInfo{};
        Row(c.nRow).nIndex = 1;
        EXPECT_EQ(SetParamItem(c.nRow, c.pszValue, &rc_, 0), c.nResult) << c.pszValue;
        EXPECT_EQ(Row(c.nRow).nIndex, c.nIndexAfter) << c.pszValue;
    }
}

struct NumberCase {
    const char* pszValue;
    int nMin;
    int nMax;
    int bCheck;
    int nResult;
    int nValueAfter;  // the row starts at 77
};

TEST_F(ParamOps, SetNumericalParam) {
    // Leading digits count and the rest is ignored: "12abc" is 12 and "abc" is 0, so "abc" fails
    // in 1..999 but passes in 0..0. Unchecked numbers keep their low 16 bits: 40000 - 65536 =
    // -25536, and -32769 + 65536 = 32767.
    constexpr NumberCase kCases[] = {
        {"0", 1, 999, 1, -3, 77},       {"1000", 1, 999, 1, -3, 77},
        {"999", 1, 999, 1, 0, 999},     {"1", 1, 999, 1, 0, 1},
        {"12abc", 1, 999, 1, 0, 12},    {"abc", 1, 999, 1, -3, 77},
        {"", 1, 999, 1, -3, 77},        {"  +7", 1, 999, 1, 0, 7},
        {"\t-3", -5, 5, 1, 0, -3},      {"-6", -5, 5, 1, -3, 77},
        {"5\r", 1, 999, 1, 0, 5},       {"4294967297", 0, 10, 1, -3, 77},  // 2^32 + 1 is not 1
        {"65537", 0, 999, 1, -3, 77},  // checked as 32 bits, not as the stored 16
        {"0", 0, 0, 1, 0, 0},          // the filter's range 0..0
        {"abc", 0, 0, 1, 0, 0},         {"1", 0, 0, 1, -3, 77},
        {"500", 0, 0, 0, 0, 500},  // unchecked: no range
        {"abc", 1, 999, 0, 0, 0},       {"12abc", 0, 0, 0, 0, 12},
        {"-32768", 0, 0, 0, 0, -32768}, {"65537", 0, 0, 0, 0, 1},  // low 16 bits
        {"40000", 0, 0, 0, 0, -25536},  {"-32769", 0, 0, 0, 0, 32767},
    };
    for (const NumberCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << '"' << c.pszValue << "\" " << c.nMin << ".." << c.nMax
                                        << " check " << c.bCheck);
        rc_ = RcInfo{};
        Param& row = Row(kRowCopies);
        row.nMin = static_cast<std::int16_t>(c.nMin);
        row.nMax = static_cast<std::int16_t>(c.nMax);
        // No accepted case ends at 77, so finding 77 afterwards proves that a refused number,
        // result -3, was not stored.
        row.nValue = 77;
        EXPECT_EQ(SetNumericalParam(kRowCopies, c.pszValue, &rc_, c.bCheck), c.nResult);
        EXPECT_EQ(row.nValue, c.nValueAfter);
    }
}

TEST_F(ParamOps, SetNumericalParamWritesOnlyItsRow) {
    // A fresh row has the range 0..0, so the check is off to let 9 through. BlueKey is the row
    // directly before Saturation, where a store off by one would show.
    ASSERT_EQ(SetNumericalParam(kRowSaturation, "9", &rc_, 0), 0);
    EXPECT_EQ(Row(kRowSaturation).nValue, 9);
    EXPECT_EQ(Row(kRowBlueKey).nValue, 0);
    EXPECT_EQ(Row(kRowCopies).nValue, 1);
}

struct OptionCase {
    const char* pszOption;
    int nRow;
};

TEST_F(ParamOps, FindParamByOption) {
    // Options match as a whole, including the dash and the case. Language's own option is null, so
    // the scan must get past a null entry, and a null search text must not match it.
    constexpr OptionCase kCases[] = {
        {"-md", 0},      {"-pt", 1},       {"-inslot", 2},   {"-reso", 3},      {"-copies", 4},
        {"-collate", 5}, {"-rev", 6},      {"-corm", 7},     {"-cm", 8},        {"-gray", 9},
        {"-bp", 10},     {"-ts", 11},      {"-improve", 12}, {"-brit", 13},     {"-cont", 14},
        {"-red", 15},    {"-green", 16},   {"-blue", 17},    {"-satu", 18},     {"-duplex", 19},
        {"-sb", 20},     {"-rcfile", -1},  {"", -1},         {"-MD", -1},       {"md", -1},
        {"-md ", -1},    {"Language", -1}, {"-lang", -1},    {"MediaType", -1}, {nullptr, -1},
    };
    for (const OptionCase& c : kCases) {
        EXPECT_EQ(FindParamByOption(c.pszOption, &rc_), c.nRow)
            << (c.pszOption ? c.pszOption : "null");
    }
}

TEST_F(ParamOps, FindParamByOptionScansOnlyTheCountedRows) {
    // Copies is row 4, the last of five counted rows, and Collate at row 5 is the first one left
    // out.
    rc_.nParamCount = 5;
    EXPECT_EQ(FindParamByOption("-copies", &rc_), 4);
    EXPECT_EQ(FindParamByOption("-collate", &rc_), -1);
}

}  // namespace
