// The copies of a CUPS job. The PPD leaves copies to the driver, so CUPS hands the filter the
// count and the job's collate option; the job runner's copy policy decides who makes them.
#pragma once

#include <vector>

#include "cups/job_request.h"
#include "spool_common/model_data.h"

namespace qvcups {

// Collated copies: the job's collate, Collate or multiple-document-handling option, else the
// model's stored Collate setting.
bool CollateOf(const qvspool::ModelData& data, const std::vector<PpdOption>& jobOptions);

}  // namespace qvcups
