// The settings as people give them on a command line: the model's own keys and values, the IPP
// names of the names table with lp's aliases, paper names, and the closest valid names when a
// name is wrong.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spool_common/job_settings_file.h"
#include "spool_common/model_data.h"

namespace qvspool {

// Resolves one option as given with -o NAME=VALUE: the model's own settings keys (exact, as in
// the settings file), or the IPP attributes and keywords of the names table (standard and
// vendor ones, in any case) and lp's aliases; media also takes paper names (FindMedia). Appends the
// settings changes and returns 0, or returns nonzero with a one-line reason in error: what is wrong
// with the value (not a number, outside the range a..b, not allowed on this model, unknown) and the
// closest valid names.
int ResolveOption(const ModelData& data, std::string_view name, std::string_view value,
                  std::vector<SettingChange>& changes, std::string& error);

// True for the settings whose values may also be given by the model's value and display names
// in any case (the media, its type and its source), as in lp's media list.
bool TakesModelNames(std::string_view key);

// Up to max names of candidates close to name (case-insensitive edit distance, or containing
// it), best first; empty when none is close enough to be a likely slip.
std::vector<std::string> ClosestNames(std::string_view name,
                                      std::span<const std::string> candidates, std::size_t max = 3);

// " (did you mean A, B or C?)" for the closest names, empty when there are none.
std::string DidYouMean(std::string_view name, std::span<const std::string> candidates);

}  // namespace qvspool
