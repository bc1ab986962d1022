// The usage text of the configuration command.
#pragma once

#include <string_view>

#include "settings/param_table.h"

// Prints the paths, then every option with its items, on standard output. The paths are built
// from the section name; pszCommand is the command's own name as invoked.
void PrintUsage(const RcInfo& info, std::string_view printersRoot, const char* pszCommand);
