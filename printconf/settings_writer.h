// Writer of the settings file that the filter reads.
#pragma once

#include <optional>
#include <string>

#include "settings/param_table.h"

// The section line and one Key=Value line per row, in table order. Empty when a list row has no
// valid selection, which only a programming error can cause.
std::optional<std::string> FormatSettings(const RcInfo& info);

// Replaces the file at pszPath with the settings of info (mode 0644): the new contents go to
// "<path>.new" and to disk, the old file is kept as "<path>.old" while the new one is renamed over
// it, and the backup goes once the rename is on disk. A kill at any point leaves the complete old
// or new file under pszPath. Returns 0, or 1 after reporting the failed path.
int WriteSettingsFile(const char* pszPath, const RcInfo& info);
