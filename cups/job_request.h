// The settings of one CUPS job: the model's stored settings, then the queue's defaults (the
// PPD's defaults), then the job's options.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "spool_common/job_settings_file.h"
#include "spool_common/model_data.h"

namespace qvcups {

using PpdOption = std::pair<std::string, std::string>;  // keyword or option name, value

struct JobRequest {
    std::vector<qvspool::SettingChange> changes;  // in order; later ones win
    std::string holdKey;                          // empty: print at once
};

// Applies the queue's defaults and then the job's options to the request. Job options that are
// not options of this driver (IPP attributes that CUPS has already turned into PPD options, job
// information) are ignored, print-color-mode among them: CUPS adds the printer's default to every
// job, while it turns one the job asks for into ColorModel. print-quality is taken, since libcups
// keeps it in place of a cupsPrintQuality that came before it. A value the model does not offer
// is an error. Returns 0, or nonzero
// with a one-line reason.
int BuildJobRequest(const qvspool::ModelData& data, const std::vector<PpdOption>& queueDefaults,
                    const std::vector<PpdOption>& jobOptions, JobRequest& request,
                    std::string& error);

// The PageSize the request ends with.
std::string_view SelectedPaper(const qvspool::ModelData& data, const JobRequest& request);

}  // namespace qvcups
