// The configuration command: shows and changes the stored defaults of one printer model.
#pragma once

#include <span>

#include "settings/param_table.h"

// Runs the command with its argument vector on a settings record of its own; the model comes
// from argv[0] after the first "qvprintconf_". pszPrintersRoot holds the model folders. Returns
// the exit status.
int RunConfigCommand(int argc, char* const* argv, const char* pszPrintersRoot);

// Applies option/value pairs to the record with the checked row operations, skipping "-rcfile"
// pairs. Returns 0, or the error code it reported (2, 11 or 12) for the first refused pair.
int ApplyCommandParameters(std::span<char* const> args, RcInfo* pRcInfo);
