// Operations on the rows of a settings record.
#include "settings/param_ops.h"

#include <array>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <string>

#include "settings/decimal_text.h"
#include "settings/param_table.h"

namespace {

// Type of each row: 0 list enabled by the function list, 1 numeric with a range from it,
// 2 list the function list leaves alone, 3 no type.
constexpr std::array<int, kParamCount> kParamType = {
    0,  // 0 MediaType
    0,  // 1 PageSize
    0,  // 2 InputSlot
    0,  // 3 QVResolution
    1,  // 4 Copies
    0,  // 5 Collate
    0,  // 6 QVReverse
    0,  // 7 QVMonoColor
    0,  // 8 QVColorMatching
    0,  // 9 QVGray
    0,  // 10 QVEnhanceBlkPrt
    0,  // 11 TonerSaveMode
    0,  // 12 QVImproveOutput
    1,  // 13 Brightness
    1,  // 14 Contrast
    1,  // 15 RedKey
    1,  // 16 GreenKey
    1,  // 17 BlueKey
    1,  // 18 Saturation
    0,  // 19 QVDuplex
    3,  // 20 QVSkipBlank
    2,  // 21 Language
};
constexpr int kNoType = 3;

bool IsRowOf(const RcInfo* pRcInfo, int nRow) {
    return nRow >= 0 && nRow < pRcInfo->nParamCount;
}

// Index of the first item of the row whose value name is pszValue; -1 for none.
int FindItem(const Param& param, const char* pszValue) {
    if (param.ppszValue == nullptr || pszValue == nullptr) {
        return -1;
    }
    for (int i = 0; i < param.nItemCount; ++i) {
        if (std::strcmp(param.ppszValue[i], pszValue) == 0) {
            return i;
        }
    }
    return -1;
}

// Selects the item named pszValue; with bCheck only an enabled item.
int SelectItem(int nRow, const char* pszValue, RcInfo* pRcInfo, bool bCheck) {
    assert(pRcInfo);
    if (!IsRowOf(pRcInfo, nRow)) {
        return -1;
    }
    Param& param = pRcInfo->pParamTable[nRow];
    if (param.nItemCount <= 0) {
        return -1;
    }
    const int nItem = FindItem(param, pszValue);
    if (nItem < 0) {
        return -1;
    }
    if (bCheck && param.nEnable[nItem] != 1) {
        // A refused choice leaves the row without a selection.
        param.nIndex = -1;
        return -2;
    }
    param.nIndex = static_cast<std::int16_t>(nItem);
    return 0;
}

}  // namespace

int GetParamType(int nRow, const RcInfo* pRcInfo) {
    assert(pRcInfo);
    if (nRow < 0 || nRow >= pRcInfo->nParamCount || nRow >= kParamCount) {
        return kNoType;
    }
    return kParamType[nRow];
}

std::int16_t GetPjpInnerValue(int nRow, const RcInfo* pRcInfo) {
    const Param* pParam = &pRcInfo->pParamTable[nRow];
    assert(pParam->nIndex >= 0);
    return pParam->pnInner[pParam->nIndex];
}

int GetParamItemValue(int nRow, const RcInfo* pRcInfo, char* pszBuf, std::size_t nSize) {
    assert(pRcInfo);
    assert(pszBuf);
    assert(nSize);
    std::string text;
    switch (GetParamType(nRow, pRcInfo)) {
        case 0:
        case 2: {
            const Param& param = pRcInfo->pParamTable[nRow];
            if (param.ppszDisplay == nullptr || param.nIndex < 0 ||
                param.nIndex >= param.nItemCount) {
                return -1;
            }
            text = param.ppszValue[param.nIndex];
            break;
        }
        case 1: {
            const Param& param = pRcInfo->pParamTable[nRow];
            if (param.nMin > param.nMax || param.nValue < param.nMin || param.nValue > param.nMax) {
                return -1;
            }
            text = std::to_string(param.nValue);
            break;
        }
        default:
            return -1;
    }
    // The text must leave a spare byte besides its terminator.
    if (text.size() + 2 > nSize) {
        return -1;
    }
    std::memcpy(pszBuf, text.c_str(), text.size() + 1);
    return 0;
}

const char* GetParamValueByName(const char* pszName, const RcInfo* pRcInfo) {
    assert(pRcInfo);
    if (pszName == nullptr) {
        return nullptr;
    }
    for (int nRow = 0; nRow < kParamCount; ++nRow) {
        const Param& param = pRcInfo->pParamTable[nRow];
        if (std::strcmp(param.pszName, pszName) != 0) {
            continue;
        }
        if (param.ppszValue == nullptr || param.nIndex < 0 || param.nIndex >= param.nItemCount) {
            return nullptr;
        }
        return param.ppszValue[param.nIndex];
    }
    return nullptr;
}

int SelectParamItem(int nRow, const char* pszValue, RcInfo* pRcInfo) {
    return SelectItem(nRow, pszValue, pRcInfo, true);
}

int SetParamItem(int nRow, const char* pszValue, RcInfo* pRcInfo, int bCheck) {
    return SelectItem(nRow, pszValue, pRcInfo, bCheck != 0);
}

int SetNumericalParam(int nRow, const char* pszValue, RcInfo* pRcInfo, int bCheck) {
    assert(pRcInfo);
    if (!IsRowOf(pRcInfo, nRow)) {
        return -1;
    }
    Param& param = pRcInfo->pParamTable[nRow];
    const std::int32_t nNumber = ReadDecimal(pszValue == nullptr ? "" : pszValue);
    if (bCheck != 0 && (nNumber < param.nMin || nNumber > param.nMax)) {
        return -3;
    }
    // The row holds 16 bits; a wider number keeps its low 16 bits.
    param.nValue = static_cast<std::int16_t>(nNumber);
    return 0;
}

int FindParamByOption(const char* pszOption, const RcInfo* pRcInfo) {
    assert(pRcInfo);
    if (pszOption == nullptr) {
        return -1;
    }
    for (int nRow = 0; nRow < pRcInfo->nParamCount; ++nRow) {
        const char* pszRowOption = pRcInfo->pParamTable[nRow].pszOption;
        if (pszRowOption != nullptr && std::strcmp(pszRowOption, pszOption) == 0) {
            return nRow;
        }
    }
    return -1;
}
