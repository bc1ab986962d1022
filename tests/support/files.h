// Whole files read and written in one call.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvtest {

// The whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
// Writes exactly these bytes, replacing the file; throws when that fails.
void WriteFile(const std::string& path, std::string_view bytes);
// True when the name exists, a dangling symbolic link included.
bool PathExists(const std::string& path);
// Names of the entries in a folder, sorted.
std::vector<std::string> ListFolder(const std::string& path);
// st_mode of the path itself (not of a link's target); throws when there is nothing there.
mode_t FileMode(const std::string& path);
// Makes a folder and its parents readable and searchable by every user (CUPS runs filters and
// backends as lp).
void OpenToAll(const std::string& path);

}  // namespace qvtest
