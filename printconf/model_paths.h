// Names and paths of one model's files under the printers root.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr std::size_t kMaxModelLength = 31;   // fits szPrinterName / szSectionName
constexpr std::size_t kMaxPathLength = 1024;  // longest path the command works with

// "<root>/<model>/inf/qv<model>func"
std::string FunctionListPath(std::string_view root, std::string_view model);
// "<root>/<model>/inf/qv<model>rc"
std::string SettingsPath(std::string_view root, std::string_view model);
// "<settings path>.old"
std::string BackupPath(std::string_view settingsPath);

// The folder that holds path: "." for a bare name, "/" for a name in the root.
std::string ParentFolder(std::string_view path);

// Brings the folder's entries to disk. Some file systems cannot sync a folder; nothing is
// reported then.
void SyncFolder(const std::string& folder);

// "<settings path>.new": the new settings before they replace the old ones
std::string NewFilePath(std::string_view settingsPath);

// Refuses a path over kMaxPathLength characters with a one-line message on standard error.
// Returns 0 when the path fits, 1 otherwise.
int CheckPathLength(std::string_view path);
