// The settings file of one job: the model's stored settings with the job's changes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "settings/param_table.h"
#include "spool_common/model_data.h"

namespace qvspool {

using SettingChange = std::pair<std::string, std::string>;  // settings-file key, value

// What CheckSettingChange says of a change the model refuses: a value the setting has but the
// model's function list does not enable, or anything else (unknown setting or value, not a
// number, out of range).
constexpr int kChangeNotAllowed = 2;
constexpr int kChangeInvalid = 1;

// Checks one change against the model: 0 when the model allows it, else kChangeNotAllowed or
// kChangeInvalid with a one-line reason in error ("not allowed on this model", "no such value",
// "out of range a..b", ...).
int CheckSettingChange(const ModelData& data, const SettingChange& change, std::string& error);

// The model's function list and stored settings read once, for checking many changes (a job's):
// each Check answers as CheckSettingChange would.
class StoredSettings {
  public:
    explicit StoredSettings(const ModelData& data);
    int Check(const SettingChange& change, std::string& error) const;

  private:
    const ModelData& data_;
    RcInfo record_;
    std::string error_;  // why they could not be read
};

// A setting's value as the job's settings file will have it: the stored value, or the last change
// of it. Empty for a setting the model does not have.
std::string FinalValue(const ModelData& data, std::span<const SettingChange> changes,
                       std::string_view key);

// Writes a complete settings file (mode 0600) for rasterfilter -rc: the stored settings of the
// model, then each change in order, every change checked against the function list. Returns 0,
// or nonzero with a one-line reason in error; nothing is written then.
int WriteJobSettings(const ModelData& data, std::span<const SettingChange> changes,
                     const std::string& path, std::string& error);

}  // namespace qvspool
