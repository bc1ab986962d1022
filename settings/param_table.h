// The table of the 22 printer parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int kMaxItems = 50;    // most items a row can have
constexpr int kParamCount = 22;  // rows of a settings record
constexpr int kNameSize = 32;    // szPrinterName / szSectionName, NUL included

// Row numbers.
enum ParamRow : int {
    kRowMediaType = 0,
    kRowPageSize = 1,
    kRowInputSlot = 2,
    kRowResolution = 3,
    kRowCopies = 4,
    kRowCollate = 5,
    kRowReverse = 6,
    kRowMonoColor = 7,
    kRowColorMatching = 8,
    kRowGray = 9,
    kRowEnhanceBlkPrt = 10,
    kRowTonerSave = 11,
    kRowImproveOutput = 12,
    kRowBrightness = 13,
    kRowContrast = 14,
    kRowRedKey = 15,
    kRowGreenKey = 16,
    kRowBlueKey = 17,
    kRowSaturation = 18,
    kRowDuplex = 19,
    kRowSkipBlank = 20,
    kRowLanguage = 21,
};

// Row classes as bit sets over row numbers (bit n stands for row n).
constexpr std::uint32_t kListRows = 0x381fef;
constexpr std::uint32_t kNumericRows = 0x7e010;
constexpr std::uint32_t kOptionListRows = 0x181fef;  // rows whose option is applied as a list

// True when row nRow is in the bit set (false for rows outside 0 to 31).
constexpr bool RowInSet(std::uint32_t set, int nRow) {
    return nRow >= 0 && nRow < 32 && ((set >> nRow) & 1u) != 0;
}
// True for the rows whose items are a list of values.
constexpr bool IsListRow(int nRow) {
    return RowInSet(kListRows, nRow);
}
// True for the rows that hold a number with a range.
constexpr bool IsNumericRow(int nRow) {
    return RowInSet(kNumericRows, nRow);
}

struct Param {
    const char* pszName;
    const char* pszOption;           // null: no option
    std::int16_t nItemCount;         // 0 for a numeric row
    const char* const* ppszDisplay;  // null for a numeric row
    const char* const* ppszValue;
    const std::int16_t* pnInner;
    std::int16_t nEnable[kMaxItems];
    std::int16_t nMax;
    std::int16_t nMin;
    std::int16_t nValue;
    std::int16_t nIndex;  // -1: numeric row, or no selection
};

// A settings record is a value: it owns its rows, so a copy can be changed on its own and each
// job, model or command works on a record of its own.
struct RcInfo {
    // The 22 rows with their initial contents and the two static constraints.
    RcInfo();

    char szPrinterName[kNameSize];
    char szSectionName[kNameSize];
    std::int32_t nParamCount;
    Param pParamTable[kParamCount];
    std::int16_t nBaseConstraint;
    std::int16_t nConstraintCount;
    std::vector<std::string> ppszConstraint;  // static entries first, then added ones
};
