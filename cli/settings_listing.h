// The listing of a model's settings as the print command takes them.
#pragma once

#include <string>

#include "spool_common/model_data.h"

namespace qvcli {

// One line per setting, "-o KEY=VALUE|VALUE|..." with only the values the model allows or
// "-o KEY=MIN..MAX", the stored value marked with "*"; then lp's option names with the values
// that the model allows.
std::string FormatSettingsListing(const qvspool::ModelData& data);

}  // namespace qvcli
