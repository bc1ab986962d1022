// The settings file reader.
#pragma once

#include "settings/line_routines.h"
#include "settings/param_table.h"

// Reads the settings file at pszPath into the record: the section of the printer, then every
// Key=Value line of it. 0 read, 1 cannot open (reported), 5 malformed (reported).
int ReadRcFile(const char* pszPath, RcInfo* pRcInfo);
