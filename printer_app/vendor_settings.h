// The model's own settings that IPP has no attribute for (reverse order, colour matching, the
// colour adjustments, ...) offered as vendor attributes of the printer: their names, keywords and
// labels from the table of names, the values each model allows from its own data, the defaults
// from its stored settings; and the way back from a job's vendor attributes to settings changes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "spool_common/job_settings_file.h"
#include "spool_common/model_data.h"
#include "spool_common/setting_names.h"

namespace qvapp {

// One vendor attribute of a model.
struct VendorChoice {
    std::string keyword;    // IPP keyword
    std::string valueName;  // the model's value name
    std::string label;
};
struct VendorSetting {
    const qvspool::SettingName* name = nullptr;  // from the table; ipp is the attribute's name
    bool numeric = false;
    int minimum = 0;  // numbers: the model's range
    int maximum = 0;
    std::vector<VendorChoice> choices;  // lists: what the model allows, in its order
    std::string defaultValue;           // the stored setting as IPP gives it: keyword or number
};

// The vendor attributes of a model, in the table's order: every vendor setting of the table the
// model has, with at least one value with a keyword.
std::vector<VendorSetting> VendorSettings(const qvspool::ModelData& data);

// The settings change for a value of a vendor attribute (a job's, or the printer's default): 0,
// or nonzero with a readable reason (a keyword the table does not know, a value the model does
// not allow, a number out of range).
// stored holds the model's stored settings, read once for all settings of a job.
int VendorChange(const qvspool::ModelData& data, const qvspool::StoredSettings& stored,
                 const VendorSetting& setting, std::string_view value,
                 qvspool::SettingChange& change, std::string& error);

// The labels of the vendor attributes and of the table's vendor keywords, as a strings file
// ("attribute" = "label"; "attribute.keyword" = "label";) for the given models.
std::string VendorStrings(std::span<const qvspool::ModelData* const> models);

}  // namespace qvapp
