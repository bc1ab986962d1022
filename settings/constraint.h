// The settings record's constraint list.
#pragma once

#include "settings/param_table.h"

// Adds pszText, cut after its last '}', to the record's constraint list, unless it is null,
// empty, over 1024 characters, without '}', already listed, or the list is full.
void AddConstraint(const char* pszText, RcInfo* pRcInfo);

// 1 when pszValue is among the entries between the first '{' and '}' of pszText, else 0. Type
// 0 and 2 compare texts; type 1 compares numbers, where "low~high" is a range. Other types and
// null arguments give 0.
int CheckConstraint(int nType, const char* pszValue, const char* pszText);

// Drops the constraints added since the table was loaded; returns the count that is left.
int FreeConstraint(RcInfo* pRcInfo);
