// The 22 parameter rows with their items and initial contents, and the settings record.
#include "settings/param_table.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// One choice of a list row. Its position in the item table is the index that nIndex and nEnable
// use, so moving an entry changes which item an initial selection means.
struct Item {
    const char* pszValue;    // word of the settings file and the command line
    const char* pszDisplay;  // shown to the user
    std::int16_t nInner;     // what the filter passes on to the printer
};

// Position and inner value are separate numbers: "BOND" is item 4 with inner value 6, "Recycled"
// item 5 with inner value 5. Selecting "BOND" stores 4 in nIndex, and GetPjpInnerValue then
// returns 6.
constexpr Item kMediaTypeItems[] = {
    {"Plain", "Plain Paper", 0},
    {"Thin", "Thin Paper", 1},
    {"Thick", "Thick Paper", 2},
    {"Thicker", "Thicker Paper", 3},
    {"BOND", "Bond Paper", 6},
    {"Recycled", "Recycled Paper", 5},
    {"Env", "Envelopes", 7},
    {"EnvThin", "Env.Thin", 8},
    {"EnvThick", "Env.Thick", 9},
    {"PostCard", "PostCard", 10},
    {"Label", "Label", 11},
    {"Glossy", "Glossy Paper", 12},
    {"Inkjet", "Inkjet Paper", 13},
    {"IJHagakiCom", "Inkjet HagakiUra", 14},
    {"GlossyHagakiCom", "Glossy HagakiUra", 15},
    {"PlainHagakiCom", "Plain HagakiUra", 16},
    {"IJHagakiAddr", "Inkjet HagakiAtena", 17},
    {"GlossyHagakiAddr", "Glossy HagakiAtena", 18},
    {"PlainHagakiAddr", "Plain HagakiAtena", 19},
};

// The inner value is the printer's paper code.
constexpr Item kPageSizeItems[] = {
    {"A3", "A3", 8},
    {"QvA3_B_B", "A3 (Borderless)", 8},
    {"B4_S", "JB4", 12},
    {"Tabloid_S", "Tabloid", 3},
    {"QvLedger_B_B", "Tabloid (Borderless)", 3},
    {"A4", "A4", 9},
    {"QvA4_B", "A4 (Borderless)", 9},
    {"Letter", "Letter", 1},
    {"QvLetter_B", "US Letter (Borderless)", 1},
    {"Legal", "Legal", 5},
    {"Executive", "Executive", 7},
    {"A5", "A5", 11},
    {"A6", "A6", 70},
    {"QvA6_B", "A6 (Borderless)", 70},
    {"ISOB5", "ISO B5", 13},
    {"JISB5", "JIS B5", 34},
    {"JISB6", "JIS B6", 69},
    {"QvPostC4x6_S", "4 x 6 in", 265},
    {"QvPostC4x6_B", "4 x 6 (Borderless)", 265},
    {"QvIndexC5x8_S", "5 x 8 in", 266},
    {"QvIndexC5x8_B", "5 x 8 in (Borderless)", 266},
    {"QvPhotoL_S", "3.5 x 5 in", 272},
    {"QvPhotoL_B", "3.5 x 5 in (Borderless)", 272},
    {"QvPhoto2L_S", "5 x 7 in", 273},
    {"QvPhoto2L_B", "5 x 7 in (Borderless)", 273},
    {"Postcard", "Postcard 1", 43},
    {"QvHagaki_B", "Postcard 1 (Borderless)", 43},
    {"DoublePostcardRotated", "Postcard 2 (Double)", 82},
    {"EnvDL", "DL", 27},
    {"EnvC5", "C5", 28},
    {"Env10", "Com-10", 20},
    {"EnvMonarch", "Monarch", 37},
    {"Qv3x5", "3 x 5", 295},
    {"FanFoldGermanLegal", "Folio", 14},
    {"Postcard", "Hagaki", 43},  // shadowed by item 25 in every lookup by value name
    {"EnvYou4", "Envelope #4", 91},
    {"EnvChou3", "Envelope MAX", 73},
    {"EnvChou4", "N4 Envelope", 80},
    {"EnvYou2", "Y2 Envelope", 306},
    {"210x270mm", "270mm Paper", 74},
    {"195x270mm", "16K(195x270mm)", 77},
    {"MexicanLegal", "Mexico Legal", 78},
    {"IndianLegal", "India Legal", 79},
};

// Here the inner value equals the position.
constexpr Item kInputSlotItems[] = {
    {"AutoSelect", "Auto Select", 0}, {"Tray1", "Tray 1", 1},  {"Tray2", "Tray 2", 2},
    {"Tray3", "Tray 3", 3},           {"Tray4", "Tray 4", 4},  {"Tray5", "Tray 5", 5},
    {"MPTray", "MP Tray", 6},         {"Manual", "Manual", 7},
};

// The initial row selects item 1, "Normal", not the first entry.
constexpr Item kResolutionItems[] = {
    {"Draft", "Draft", 0},
    {"Normal", "Normal", 1},
    {"Fine", "Fine", 2},
};

// Collate, QVReverse, QVGray, QVEnhanceBlkPrt, TonerSaveMode and QVSkipBlank.
constexpr Item kOffOnItems[] = {
    {"OFF", "OFF", 0},
    {"ON", "ON", 1},
};

// The inner values run against the order: the initial selection, item 0, is "Auto" and yields 2,
// while 0 means "Mono".
constexpr Item kMonoColorItems[] = {
    {"Auto", "Auto", 2},
    {"FullColor", "FullColor", 1},
    {"Mono", "Mono", 0},
};

// As with the table above, item 0 does not have inner value 0: "Auto" yields 3, and "None" at
// position 3 yields 0.
constexpr Item kColorMatchingItems[] = {
    {"Auto", "Auto", 3},
    {"Normal", "Normal", 1},
    {"Vivid", "Vivid", 2},
    {"None", "None", 0},
};

// Lookups compare the first column with strcmp, so "OFF" is found and the displayed "off" is not.
constexpr Item kImproveOutputItems[] = {
    {"OFF", "off", 0},
    {"QVLessPaperCurl", "Reduce Paper Curl", 1},
    {"QVFixIntensity", "Improve Toner Fixing", 2},
};

// The word to select single-sided output is "None"; the displayed "Off" matches no item.
constexpr Item kDuplexItems[] = {
    {"None", "Off", 0},
    {"DuplexTumble", "Shot-edged binding", 1},
    {"DuplexNoTumble", "Long-edged binding", 2},
};

// The initial item 0, "us", has inner value 1. The row has no command option, so FindParamByOption
// cannot return it.
constexpr Item kLanguageItems[] = {
    {"us", "LANG_USA", 1},
    {"canada", "LANG_CANADA", 2},
    {"other", "LANG_OTHER", 0},
};

// Splits an item table into the three column arrays that a row points to.
template <const auto& kItems>
struct ItemColumns {
    // Becomes the row's nItemCount, so adding an entry to an item table needs no separate count.
    static constexpr std::size_t kCount = std::size(kItems);
    // ListRow writes one nEnable flag per item, and that array has kMaxItems places. The 43 page
    // sizes leave room for seven more.
    static_assert(kCount <= kMaxItems, "a row holds at most kMaxItems items");

    // The columns are static, so the pointers a row keeps stay valid for the whole run and can be
    // shared by copies of a record. Rows built from the same item table, such as the OFF/ON rows,
    // point to the same columns. The three columns keep the table's order, so one index fits all
    // of them.
    static constexpr std::array<const char*, kCount> kValue = [] {
        std::array<const char*, kCount> columns{};
        for (std::size_t i = 0; i < kCount; ++i) {
            columns[i] = kItems[i].pszValue;
        }
        return columns;
    }();
    static constexpr std::array<const char*, kCount> kDisplay = [] {
        std::array<const char*, kCount> columns{};
        for (std::size_t i = 0; i < kCount; ++i) {
            columns[i] = kItems[i].pszDisplay;
        }
        return columns;
    }();
    static constexpr std::array<std::int16_t, kCount> kInner = [] {
        std::array<std::int16_t, kCount> columns{};
        for (std::size_t i = 0; i < kCount; ++i) {
            columns[i] = kItems[i].nInner;
        }
        return columns;
    }();
};

// With kNone, SelectParamItem refuses each item with -2 until its flag becomes 1. With kAll, the
// items can be chosen from the start.
enum class Enable { kNone, kAll };

// A list row with item nSelected selected; every item disabled unless the row is not
// governed by the function list.
template <const auto& kItems>
constexpr Param ListRow(const char* pszName, const char* pszOption, std::int16_t nSelected,
                        Enable enable = Enable::kNone) {
    using Columns = ItemColumns<kItems>;
    // Zeroes the whole row first, so the nEnable places past the last item are 0 as well.
    Param row{};
    row.pszName = pszName;
    row.pszOption = pszOption;
    row.nItemCount = static_cast<std::int16_t>(Columns::kCount);
    row.ppszDisplay = Columns::kDisplay.data();
    row.ppszValue = Columns::kValue.data();
    row.pnInner = Columns::kInner.data();
    for (std::size_t i = 0; i < Columns::kCount; ++i) {
        row.nEnable[i] = enable == Enable::kAll ? 1 : 0;
    }
    row.nMax = 0;
    row.nMin = 0;
    row.nValue = 0;
    // Not checked against the item count, so the caller must pass a valid position. The selection
    // holds even while the item is disabled: GetParamItemValue does not look at nEnable.
    row.nIndex = nSelected;
    return row;
}

// A numeric row: no items, the range 0..0 until the function list widens it.
constexpr Param NumericRow(const char* pszName, const char* pszOption, std::int16_t nValue) {
    Param row{};
    row.pszName = pszName;
    row.pszOption = pszOption;
    row.nItemCount = 0;
    row.ppszDisplay = nullptr;
    row.ppszValue = nullptr;
    row.pnInner = nullptr;
    // While the range is 0..0, GetParamItemValue returns -1 for Copies, whose initial value 1 lies
    // outside it, but gives "0" for Brightness.
    row.nMax = 0;
    row.nMin = 0;
    row.nValue = nValue;
    // Marks the row as having no selection, which GetPjpInnerValue asserts against before it would
    // index the null pnInner.
    row.nIndex = -1;
    return row;
}

// The position of a row is its number, so the order must agree with ParamRow, the row bit sets and
// kParamType. A row left out at the end would still exist, but with a null pszName, which the
// lookups by name compare without a check.
constexpr Param kInitialRows[kParamCount] = {
    ListRow<kMediaTypeItems>("MediaType", "-md", 0),
    ListRow<kPageSizeItems>("PageSize", "-pt", 0),
    ListRow<kInputSlotItems>("InputSlot", "-inslot", 0),
    ListRow<kResolutionItems>("QVResolution", "-reso", 1),
    NumericRow("Copies", "-copies", 1),
    ListRow<kOffOnItems>("Collate", "-collate", 0),
    ListRow<kOffOnItems>("QVReverse", "-rev", 0),
    ListRow<kMonoColorItems>("QVMonoColor", "-corm", 0),
    ListRow<kColorMatchingItems>("QVColorMatching", "-cm", 0),
    ListRow<kOffOnItems>("QVGray", "-gray", 0),
    ListRow<kOffOnItems>("QVEnhanceBlkPrt", "-bp", 0),
    ListRow<kOffOnItems>("TonerSaveMode", "-ts", 0),
    ListRow<kImproveOutputItems>("QVImproveOutput", "-improve", 0),
    NumericRow("Brightness", "-brit", 0),
    NumericRow("Contrast", "-cont", 0),
    NumericRow("RedKey", "-red", 0),
    NumericRow("GreenKey", "-green", 0),
    NumericRow("BlueKey", "-blue", 0),
    NumericRow("Saturation", "-satu", 0),
    ListRow<kDuplexItems>("QVDuplex", "-duplex", 0),
    ListRow<kOffOnItems>("QVSkipBlank", "-sb", 0, Enable::kAll),
    ListRow<kLanguageItems>("Language", nullptr, 0, Enable::kAll),
};

}  // namespace

// Both constraint counts must equal the number of strings listed here, since nothing derives them
// from the vector. The printer and section names start empty.
RcInfo::RcInfo()
    : szPrinterName{},
      szSectionName{},
      nParamCount(kParamCount),
      nBaseConstraint(2),
      nConstraintCount(2),
      ppszConstraint{
          "PaperType={A4_B,Letter_B,A6_B,Photo_B,IndexCard_B,PhotoL_B,Photo2L_B,Hagaki_B}"
          "*RResolution={300,600,750,1200,1200x2400}",
          "PaperType={A4_B,Letter_B,A6_B,Photo_B,IndexCard_B,PhotoL_B,Photo2L_B,Hagaki_B}"
          "*Media={PlainPaper,InkjetPaper,GlossyPaper,SlowDryingPaper}",
      } {
    // Copies the rows by value, so each record has its own flags, ranges, values and selections,
    // while the names and item columns they point to remain shared constants.
    std::copy(std::begin(kInitialRows), std::end(kInitialRows), pParamTable);
}
