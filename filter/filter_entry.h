// The filter's entry and its command line.
#pragma once

#include "filter_base/filter_job.h"

// The whole run of rasterfilter; returns its exit status: that of ParseArguments, LoadSettings
// or RunJob, the first that is not 0 (RunJob's taken as a signed 16-bit status).
int FilterMain(int argc, char** argv);

// Reads "-pi path", "-rc path" and an optional input file (opened into job->input) in any
// order. 0, or after its message: 2 bad command line, 1 the input file cannot be opened.
int ParseArguments(int argc, char** argv, FilterJob* job);
