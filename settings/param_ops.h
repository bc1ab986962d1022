// The operations on the rows of a settings record. Every operation takes a non-null record
// (asserted).
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/param_table.h"

// Type of a row: 0 list enabled by the function list, 1 numeric with range, 2 untouched list,
// 3 no type (also for rows outside the table).
int GetParamType(int nRow, const RcInfo* pRcInfo);

// The inner value of the selected item of a list row; the row must have a selection (asserted).
std::int16_t GetPjpInnerValue(int nRow, const RcInfo* pRcInfo);

// The row's value as text into pszBuf (nSize bytes, at least one spare byte besides the
// terminator): the selected item's value name, or the number of a numeric row. 0, or -1 when
// the row has no type, no valid selection or value, or the text does not fit.
int GetParamItemValue(int nRow, const RcInfo* pRcInfo, char* pszBuf, std::size_t nSize);

// The value name of the selected item of the row named pszName; null for no such row, no
// selection, a numeric row or a null name.
const char* GetParamValueByName(const char* pszName, const RcInfo* pRcInfo);

// Selects the enabled item named pszValue. 0; -1 no such row or item; -2 the item is not
// enabled (the row is left without a selection).
int SelectParamItem(int nRow, const char* pszValue, RcInfo* pRcInfo);

// Selects the item named pszValue; with bCheck nonzero only an enabled one. Results as
// SelectParamItem.
int SetParamItem(int nRow, const char* pszValue, RcInfo* pRcInfo, int bCheck);

// Sets a numeric row from decimal text (numbers over 32 bits saturate; the row keeps the low
// 16 bits). 0; -1 no such row; -3 with bCheck nonzero, outside the row's range (row unchanged).
int SetNumericalParam(int nRow, const char* pszValue, RcInfo* pRcInfo, int bCheck);

// The row of the record whose command option is pszOption; -1 for none or a null option.
int FindParamByOption(const char* pszOption, const RcInfo* pRcInfo);
