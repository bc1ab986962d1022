// Settings files as fixtures.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace qvtest {

// Keys and the values they get instead of the base ones.
using SettingChanges = std::map<std::string, std::string>;

// A settings file as the configuration command writes it: the section line, then all 22 keys in
// table order with plain base values (A4, one copy, nothing enhanced), changed keys with theirs.
std::string SettingsText(std::string_view section, const SettingChanges& changes = {});

// A settings file of the section line and the given Key=Value lines as they stand.
std::string SettingsFile(std::string_view section, std::string_view lines);

}  // namespace qvtest
