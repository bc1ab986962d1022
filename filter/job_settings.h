// Stored settings into the job record.
#pragma once

#include "filter_base/filter_job.h"
#include "settings/param_table.h"

// Reads the settings file at job->rcPath into job->settings and copies the settings and the paper
// geometry into the job record. 0, or the status of the first failure (already reported).
int LoadSettings(FilterJob* job);

// Copies the settings of the record into the job, then reads the paper information and the
// paper dimensions (ReadPaperInfo, ReadPaperDimensions). 0, or the status of the first failure.
int CopySettings(const RcInfo* settings, FilterJob* job);
