// Line routines shared by every reader of the driver's text files.
#pragma once

#include <cstdio>

#include "settings/param_table.h"

constexpr int kLineSize = 1024;   // lines are read at most 1023 characters at a time
constexpr int kValueSize = 1025;  // buffer for the value of a Key=Value line

// Like fgets, with the first newline replaced by the terminator; null at end of file.
char* ReadTextLine(char* pszBuf, int nSize, std::FILE* fp);

// Deletes every space and tab in place; returns pszLine.
char* RemoveBlanks(char* pszLine);

// -2 without '=', else the row of the record named by the key (-1 for none); the text after the
// first '=' goes into pszValue (kValueSize bytes).
int SplitKeyValue(const char* pszLine, char* pszValue, const RcInfo* pRcInfo);
