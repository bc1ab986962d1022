// The settings record's constraint list.
#pragma once

#include "param_table.h"

void AddConstraint(const char* pszText, RcInfo* pRcInfo);
int CheckConstraint(int nType, const char* pszValue, const char* pszText);
int FreeConstraint(RcInfo* pRcInfo);
