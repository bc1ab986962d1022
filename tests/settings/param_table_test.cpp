// Initial contents of the 22 rows.
#include "settings/param_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/param_ops.h"

namespace {

// Pins what a newly made RcInfo contains: header fields, row names, options, types, starting
// state, and the items with their inner values. The expected data is spelled out again in tables
// and compared with the constant kFresh, so a change to the initial contents has to be made here
// too. One test instead changes and copies its own records to show that they share no state. The
// last one joins the rows into Name=value lines and compares them as a whole.
enum class Kind { kList, kNumeric };

struct RowCase {
    int nRow;
    const char* pszName;
    const char* pszOption;
    Kind kind;
    // Kept apart from kind because the one does not settle the other: list rows occur with types
    // 0, 2 and 3.
    int nType;
    int nItems;
    int nInitial;  // selected item of a list row, value of a numeric row
};

constexpr RowCase kRows[] = {
    {0, "MediaType", "-md", Kind::kList, 0, 19, 0},
    {1, "PageSize", "-pt", Kind::kList, 0, 43, 0},
    {2, "InputSlot", "-inslot", Kind::kList, 0, 8, 0},
    {3, "QVResolution", "-reso", Kind::kList, 0, 3, 1},
    {4, "Copies", "-copies", Kind::kNumeric, 1, 0, 1},
    {5, "Collate", "-collate", Kind::kList, 0, 2, 0},
    {6, "QVReverse", "-rev", Kind::kList, 0, 2, 0},
    {7, "QVMonoColor", "-corm", Kind::kList, 0, 3, 0},
    {8, "QVColorMatching", "-cm", Kind::kList, 0, 4, 0},
    {9, "QVGray", "-gray", Kind::kList, 0, 2, 0},
    {10, "QVEnhanceBlkPrt", "-bp", Kind::kList, 0, 2, 0},
    {11, "TonerSaveMode", "-ts", Kind::kList, 0, 2, 0},
    {12, "QVImproveOutput", "-improve", Kind::kList, 0, 3, 0},
    {13, "Brightness", "-brit", Kind::kNumeric, 1, 0, 0},
    {14, "Contrast", "-cont", Kind::kNumeric, 1, 0, 0},
    {15, "RedKey", "-red", Kind::kNumeric, 1, 0, 0},
    {16, "GreenKey", "-green", Kind::kNumeric, 1, 0, 0},
    {17, "BlueKey", "-blue", Kind::kNumeric, 1, 0, 0},
    {18, "Saturation", "-satu", Kind::kNumeric, 1, 0, 0},
    {19, "QVDuplex", "-duplex", Kind::kList, 0, 3, 0},
    {20, "QVSkipBlank", "-sb", Kind::kList, 3, 2, 0},
    {21, "Language", nullptr, Kind::kList, 2, 3, 0},
};

// Every record starts with the same initial contents; tests read them from one that nobody changes.
const RcInfo kFresh;

TEST(ParamTable, RecordHeader) {
    // On a fresh record the total number of constraints equals the base number; appended
    // constraints raise the total.
    EXPECT_EQ(kFresh.nParamCount, 22);
    EXPECT_EQ(kFresh.nBaseConstraint, 2);
    EXPECT_EQ(kFresh.nConstraintCount, 2);
    EXPECT_STREQ(kFresh.szSectionName, "");
    EXPECT_STREQ(kFresh.szPrinterName, "");
}

// A record is a value: a copy and a new record never see changes made to another record.
TEST(ParamTable, RecordsAreIndependentValues) {
    RcInfo first;
    first.pParamTable[kRowPageSize].nIndex = 5;
    first.pParamTable[kRowCopies].nValue = 9;
    first.pParamTable[kRowMediaType].nEnable[3] = 1;
    first.ppszConstraint.emplace_back("A={1}");
    // The count is a field of its own beside the vector, so appending a constraint does not raise
    // it; both have to be changed together.
    ++first.nConstraintCount;
    // The copy is taken after the changes, so it must carry them. Then only the copy moves to item
    // 7, and the first record must stay at 5.
    RcInfo copy = first;
    copy.pParamTable[kRowPageSize].nIndex = 7;
    EXPECT_EQ(first.pParamTable[kRowPageSize].nIndex, 5);
    EXPECT_EQ(copy.pParamTable[kRowCopies].nValue, 9);
    EXPECT_EQ(copy.pParamTable[kRowMediaType].nEnable[3], 1);
    EXPECT_EQ(copy.ppszConstraint.size(), 3u);

    // Made after the other two were changed, this record still has to show the initial contents,
    // so the changes cannot have reached a source shared by new records.
    const RcInfo fresh;
    EXPECT_EQ(fresh.pParamTable[kRowPageSize].nIndex, 0);
    EXPECT_EQ(fresh.pParamTable[kRowCopies].nValue, 1);
    EXPECT_EQ(fresh.pParamTable[kRowMediaType].nEnable[3], 0);
    EXPECT_EQ(fresh.nConstraintCount, 2);
    EXPECT_EQ(fresh.ppszConstraint.size(), 2u);
}

TEST(ParamTable, RowsNamesOptionsClassesTypesAndInitialState) {
    // A shorter table would leave rows unchecked without any failure, so the size is settled
    // before the loop.
    ASSERT_EQ(std::size(kRows), static_cast<std::size_t>(kParamCount));
    for (const RowCase& c : kRows) {
        SCOPED_TRACE(c.pszName);
        const Param& row = kFresh.pParamTable[c.nRow];
        EXPECT_STREQ(row.pszName, c.pszName);
        if (c.pszOption == nullptr) {
            EXPECT_EQ(row.pszOption, nullptr);
        } else {
            EXPECT_STREQ(row.pszOption, c.pszOption);
        }
        EXPECT_EQ(GetParamType(c.nRow, &kFresh), c.nType);
        EXPECT_EQ(IsListRow(c.nRow), c.kind == Kind::kList);
        EXPECT_EQ(IsNumericRow(c.nRow), c.kind == Kind::kNumeric);
        // Every list row takes its option as a list, except Language, which has none.
        EXPECT_EQ(RowInSet(kOptionListRows, c.nRow), c.kind == Kind::kList && c.nRow != 21);
        EXPECT_EQ(row.nItemCount, c.nItems);
        // The range is 0..0 for each row, even for Copies, whose value is 1. Until a range is
        // stored, a checked SetNumericalParam therefore accepts only 0.
        EXPECT_EQ(row.nMin, 0);
        EXPECT_EQ(row.nMax, 0);
        // A list row keeps its state in nIndex and reads its names and inner values through three
        // arrays. A numeric row keeps its state in nValue; its arrays are null and its index is
        // -1, which is the same index a list row has without a selection.
        if (c.kind == Kind::kList) {
            EXPECT_EQ(row.nIndex, c.nInitial);
            EXPECT_NE(row.ppszValue, nullptr);
            EXPECT_NE(row.ppszDisplay, nullptr);
            EXPECT_NE(row.pnInner, nullptr);
        } else {
            EXPECT_EQ(row.nValue, c.nInitial);
            EXPECT_EQ(row.nIndex, -1);
            EXPECT_EQ(row.ppszValue, nullptr);
            EXPECT_EQ(row.ppszDisplay, nullptr);
            EXPECT_EQ(row.pnInner, nullptr);
        }
        // Only QVSkipBlank and Language start with their items enabled.
        const bool bEnabled = c.nRow == 20 || c.nRow == 21;
        // The loop runs to kMaxItems and not to the row's item count, so flags past the last item
        // must be 0 as well: Language has flags 0 to 2 set, and from 3 on they are clear.
        for (int i = 0; i < kMaxItems; ++i) {
            EXPECT_EQ(row.nEnable[i], bEnabled && i < c.nItems ? 1 : 0) << "item " << i;
        }
    }
}

TEST(ParamTable, RowClassSetsCoverEveryRowOnce) {
    // No shared bit, and a union of (1u << 22) - 1, which is bits 0 to 21: together these put each
    // row in exactly one class.
    EXPECT_EQ(kListRows & kNumericRows, 0u);
    EXPECT_EQ(kListRows | kNumericRows, (1u << kParamCount) - 1);
    EXPECT_EQ(kOptionListRows, kListRows & ~(1u << 21));
    // One before the first row and one past the last belong to neither class, so a false answer
    // from one function must not be read as membership of the other class.
    EXPECT_FALSE(IsListRow(-1));
    EXPECT_FALSE(IsNumericRow(-1));
    EXPECT_FALSE(IsListRow(22));
    EXPECT_FALSE(IsNumericRow(22));
}

struct ItemsCase {
    int nRow;
    // The position in this list is the item index that nIndex stores, so the order is part of what
    // is checked.
    std::vector<std::pair<std::string_view, int>> items;  // value name, inner value
};

// Inner values are neither unique nor sorted: "A4" and "QvA4_B" both have 9, and QVColorMatching
// runs 3, 1, 2, 0. An inner value alone therefore does not identify an item. Rows 4 and 13 to 18
// are absent because they have no items.
const ItemsCase kItems[] = {
    {0,
     {
         {"Plain", 0},
         {"Thin", 1},
         {"Thick", 2},
         {"Thicker", 3},
         {"BOND", 6},
         {"Recycled", 5},
         {"Env", 7},
         {"EnvThin", 8},
         {"EnvThick", 9},
         {"PostCard", 10},
         {"Label", 11},
         {"Glossy", 12},
         {"Inkjet", 13},
         {"IJHagakiCom", 14},
         {"GlossyHagakiCom", 15},
         {"PlainHagakiCom", 16},
         {"IJHagakiAddr", 17},
         {"GlossyHagakiAddr", 18},
         {"PlainHagakiAddr", 19},
     }},
    {1,
     {
         {"A3", 8},
         {"QvA3_B_B", 8},
         {"B4_S", 12},
         {"Tabloid_S", 3},
         {"QvLedger_B_B", 3},
         {"A4", 9},
         {"QvA4_B", 9},
         {"Letter", 1},
         {"QvLetter_B", 1},
         {"Legal", 5},
         {"Executive", 7},
         {"A5", 11},
         {"A6", 70},
         {"QvA6_B", 70},
         {"ISOB5", 13},
         {"JISB5", 34},
         {"JISB6", 69},
         {"QvPostC4x6_S", 265},
         {"QvPostC4x6_B", 265},
         {"QvIndexC5x8_S", 266},
         {"QvIndexC5x8_B", 266},
         {"QvPhotoL_S", 272},
         {"QvPhotoL_B", 272},
         {"QvPhoto2L_S", 273},
         {"QvPhoto2L_B", 273},
         {"Postcard", 43},
         {"QvHagaki_B", 43},
         {"DoublePostcardRotated", 82},
         {"EnvDL", 27},
         {"EnvC5", 28},
         {"Env10", 20},
         {"EnvMonarch", 37},
         {"Qv3x5", 295},
         {"FanFoldGermanLegal", 14},
         {"Postcard", 43},
         {"EnvYou4", 91},
         {"EnvChou3", 73},
         {"EnvChou4", 80},
         {"EnvYou2", 306},
         {"210x270mm", 74},
         {"195x270mm", 77},
         {"MexicanLegal", 78},
         {"IndianLegal", 79},
     }},
    {2,
     {
         {"AutoSelect", 0},
         {"Tray1", 1},
         {"Tray2", 2},
         {"Tray3", 3},
         {"Tray4", 4},
         {"Tray5", 5},
         {"MPTray", 6},
         {"Manual", 7},
     }},
    {3,
     {
         {"Draft", 0},
         {"Normal", 1},
         {"Fine", 2},
     }},
    {5,
     {
         {"OFF", 0},
         {"ON", 1},
     }},
    {6,
     {
         {"OFF", 0},
         {"ON", 1},
     }},
    {7,
     {
         {"Auto", 2},
         {"FullColor", 1},
         {"Mono", 0},
     }},
    {8,
     {
         {"Auto", 3},
         {"Normal", 1},
         {"Vivid", 2},
         {"None", 0},
     }},
    {9,
     {
         {"OFF", 0},
         {"ON", 1},
     }},
    {10,
     {
         {"OFF", 0},
         {"ON", 1},
     }},
    {11,
     {
         {"OFF", 0},
         {"ON", 1},
     }},
    {12,
     {
         {"OFF", 0},
         {"QVLessPaperCurl", 1},
         {"QVFixIntensity", 2},
     }},
    {19,
     {
         {"None", 0},
         {"DuplexTumble", 1},
         {"DuplexNoTumble", 2},
     }},
    {20,
     {
         {"OFF", 0},
         {"ON", 1},
     }},
    {21,
     {
         {"us", 1},
         {"canada", 2},
         {"other", 0},
     }},
};

TEST(ParamTable, ValueNamesAndInnerValues) {
    for (const ItemsCase& c : kItems) {
        const Param& row = kFresh.pParamTable[c.nRow];
        SCOPED_TRACE(row.pszName);
        // Stops on a different count, because the loop indexes the row's arrays by the expected
        // size and could otherwise read past their end.
        ASSERT_EQ(static_cast<std::size_t>(row.nItemCount), c.items.size());
        for (std::size_t i = 0; i < c.items.size(); ++i) {
            // The expected side is a string_view, so this compares characters and not addresses.
            EXPECT_EQ(row.ppszValue[i], c.items[i].first) << "item " << i;
            EXPECT_EQ(row.pnInner[i], c.items[i].second) << "item " << i;
        }
    }
}

// Selection by name stops at the first match, so a second item with the same name cannot be chosen
// that way. This test limits that situation to "Postcard" in PageSize.
TEST(ParamTable, ValueNamesDistinctWithinARowExceptPostcard) {
    for (int nRow = 0; nRow < kParamCount; ++nRow) {
        const Param& row = kFresh.pParamTable[nRow];
        // A multiset keeps repeated names, which lets count() see them. Numeric rows have an item
        // count of 0, so their null array is not read.
        std::multiset<std::string_view> names;
        for (int i = 0; i < row.nItemCount; ++i) {
            names.insert(row.ppszValue[i]);
        }
        for (std::string_view name : names) {
            const bool bShared = nRow == kRowPageSize && name == "Postcard";
            EXPECT_EQ(names.count(name), bShared ? 2u : 1u) << row.pszName << " " << name;
        }
    }
}

struct DisplayCase {
    int nRow;
    int nItem;
    const char* pszDisplay;
};

// Display names are separate from value names: "Env10" is shown as "Com-10". They also tell the
// two "Postcard" items apart, with "Postcard 1" for item 25 and "Hagaki" for item 34. The table
// holds a sample of the items, not the full list.
constexpr DisplayCase kDisplays[] = {
    {0, 0, "Plain Paper"},
    {0, 4, "Bond Paper"},
    {0, 7, "Env.Thin"},
    {0, 18, "Plain HagakiAtena"},
    {1, 2, "JB4"},
    {1, 8, "US Letter (Borderless)"},
    {1, 18, "4 x 6 (Borderless)"},
    {1, 25, "Postcard 1"},
    {1, 27, "Postcard 2 (Double)"},
    {1, 30, "Com-10"},
    {1, 33, "Folio"},
    {1, 34, "Hagaki"},
    {1, 36, "Envelope MAX"},
    {1, 40, "16K(195x270mm)"},
    {1, 42, "India Legal"},
    {2, 0, "Auto Select"},
    {2, 6, "MP Tray"},
    {12, 0, "off"},
    {12, 1, "Reduce Paper Curl"},
    {12, 2, "Improve Toner Fixing"},
    {19, 0, "Off"},
    {19, 1, "Shot-edged binding"},
    {19, 2, "Long-edged binding"},
    {21, 0, "LANG_USA"},
    {21, 1, "LANG_CANADA"},
    {21, 2, "LANG_OTHER"},
};

TEST(ParamTable, DisplayNames) {
    for (const DisplayCase& c : kDisplays) {
        EXPECT_STREQ(kFresh.pParamTable[c.nRow].ppszDisplay[c.nItem], c.pszDisplay)
            << "row " << c.nRow << " item " << c.nItem;
    }
}

// The settings file that the initial contents make, line by line.
TEST(ParamTable, InitialContentsAsSettingsLines) {
    // QVResolution is the one list row that does not start at item 0; its index 1 gives "Normal".
    // The lines follow the row order, so a moved row fails here too.
    const std::vector<std::string> expected = {
        "MediaType=Plain",
        "PageSize=A3",
        "InputSlot=AutoSelect",
        "QVResolution=Normal",
        "Copies=1",
        "Collate=OFF",
        "QVReverse=OFF",
        "QVMonoColor=Auto",
        "QVColorMatching=Auto",
        "QVGray=OFF",
        "QVEnhanceBlkPrt=OFF",
        "TonerSaveMode=OFF",
        "QVImproveOutput=OFF",
        "Brightness=0",
        "Contrast=0",
        "RedKey=0",
        "GreenKey=0",
        "BlueKey=0",
        "Saturation=0",
        "QVDuplex=None",
        "QVSkipBlank=OFF",
        "Language=us",
    };
    std::vector<std::string> lines;
    for (int nRow = 0; nRow < kParamCount; ++nRow) {
        const Param& row = kFresh.pParamTable[nRow];
        // Numeric rows give null here, so their text comes from nValue instead. For a list row the
        // null test matters because a std::string must not be built from a null pointer; a lost
        // selection shows up as "(none)" in the comparison.
        const char* pszValue = GetParamValueByName(row.pszName, &kFresh);
        lines.push_back(std::string(row.pszName) + "=" +
                        (IsListRow(nRow) ? std::string(pszValue ? pszValue : "(none)")
                                         : std::to_string(row.nValue)));
    }
    EXPECT_EQ(lines, expected);
}

}  // namespace
