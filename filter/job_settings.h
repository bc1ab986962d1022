// Stored settings and paper geometry into the job record.
#pragma once

#include "filter_job.h"
#include "param_table.h"

int LoadSettings(FilterJob* job);
int CopySettings(RcInfo* settings, FilterJob* job);
int ReadPaperInfo(const char* path, FilterJob* job);
int ReadPaperDimensions(const char* path, FilterJob* job, RcInfo* settings);
int IsBorderlessPaper(const char* valueName);
