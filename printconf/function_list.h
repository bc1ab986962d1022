// Reader of a model's function list: which items may be selected and the numeric ranges.
#pragma once

#include "settings/param_table.h"

// Enables items and sets ranges in the rows of the record. 0 read, 1 cannot open (reported).
int ReadFunctionList(const char* pszPath, RcInfo* pRcInfo);
