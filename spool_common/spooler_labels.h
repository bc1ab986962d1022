// What print dialogs call the driver's product. The labels of the settings and their values are
// in the names table (setting_names.h).
#pragma once

#include <string>
#include <string_view>

namespace qvspool {

// "Quorvel PW5100" for the model folder "pw5100".
std::string ProductName(std::string_view model);

}  // namespace qvspool
