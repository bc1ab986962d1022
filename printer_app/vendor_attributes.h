// The vendor attributes in PAPPL: the driver's attributes, the web interface's labels and a job's
// settings changes.
#pragma once

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "printer_app/app.h"
#include "spool_common/job_settings_file.h"

namespace qvapp {

// Names the model's vendor attributes in the driver data and adds their -supported and -default
// attributes to attrs.
void AddVendorAttributes(const Model& model, pappl_pr_driver_data_t& data, ipp_t* attrs);
// Adds the labels of every model's vendor attributes to the web interface's localisations.
void AddVendorLabels(pappl_system_t* system, const App& app);
// Appends the job's vendor attributes, or where it gives none the printer's defaults, as settings
// changes; 0, or nonzero with a readable reason.
int AddVendorChanges(pappl_job_t* job, const pappl_pr_options_t& options, const Model& model,
                     std::vector<qvspool::SettingChange>& changes, std::string& error);

}  // namespace qvapp
