// What print dialogs show for the driver: the product name and proper labels for the settings and
// their values. The model's own strings (its value names and display names, as qvprintconf lists
// them) stay as they are; these are only the spooler-facing labels.
#pragma once

#include <string>
#include <string_view>

namespace qvspool {

// "Quorvel PW5100" for the model folder "pw5100".
std::string ProductName(std::string_view model);

// The label of a setting ("Toner Save Mode" for TonerSaveMode); the key itself when it has none.
std::string_view SettingLabel(std::string_view key);

// The label of one value of a setting ("On" for ON); the model's display name when the value
// has no label of its own.
std::string_view ValueLabel(std::string_view key, std::string_view valueName,
                            std::string_view displayName);

}  // namespace qvspool
