// The names people give the settings: lp's options and values, PWG and common paper names, and
// the closest valid names when a name is wrong.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spool_common/job_settings_file.h"
#include "spool_common/model_data.h"

namespace qvspool {

// One value of an lp option and the model's value name it stands for.
struct LpValue {
    std::string_view lp;
    std::string_view valueName;
};

// An lp option that sets one setting of the model.
struct LpOption {
    std::string_view name;  // "sides"
    std::string_view key;   // "QVDuplex"
    std::span<const LpValue> values;
    // Also takes the model's value names and display names in any case ("tray1", "Plain Paper").
    bool takesModelNames;
};

// Every lp option that maps to a setting; media and copies are among them.
std::span<const LpOption> LpOptions();

// The lp option of a name (any case), or null.
const LpOption* FindLpOption(std::string_view name);

// The model's paper for a name: its own PageSize value names and display names in any case, PWG
// self-describing names ("iso_a4_210x297mm", "na_letter_8.5x11in") and common short names
// ("a4", "letter", "4x6"), matched by sheet size. A size the model has with and without borders
// gives the paper with borders. Null when the model has no such paper.
const PaperSize* FindMedia(const ModelData& data, std::string_view name);

// The sheet size, in points, that a PWG self-describing name or a short name stands for; false
// when the name is neither.
bool MediaSizeOfName(std::string_view name, double& widthPoints, double& heightPoints);

// Resolves one option as given with -o NAME=VALUE: lp's names (media, sides, print-color-mode,
// print-quality, collate, copies, media-type, media-source) or the model's own settings keys
// (exact, as in the settings file). Appends the settings changes and returns 0, or returns
// nonzero with a one-line reason in error: what is wrong with the value (not a number, outside
// the range a..b, not allowed on this model, unknown) and the closest valid names.
int ResolveOption(const ModelData& data, std::string_view name, std::string_view value,
                  std::vector<SettingChange>& changes, std::string& error);

// Up to max names of candidates close to name (case-insensitive edit distance, or containing
// it), best first; empty when none is close enough to be a likely slip.
std::vector<std::string> ClosestNames(std::string_view name,
                                      std::span<const std::string> candidates, std::size_t max = 3);

// " (did you mean A, B or C?)" for the closest names, empty when there are none.
std::string DidYouMean(std::string_view name, std::span<const std::string> candidates);

}  // namespace qvspool
