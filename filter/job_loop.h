// The filter's command line and its job loop with copies.
#pragma once

#include <cstddef>

#include "filter_job.h"

constexpr std::size_t kSpoolPathSize = 1024;

// Job-wide state of the copy loop.
extern int copyCount;
extern int copyIndex;
extern int spoolFd;
extern char spoolPath[kSpoolPathSize];

int FilterMain(int argc, char** argv);
int ParseArguments(int argc, char** argv, FilterJob* job);
int RunJob(FilterJob* job);
int AllocJobWork(PageState* page);
int BeginPage(FilterJob* job, int printNumber, PageState* page);
int FinishPage(FilterJob* job, PageState* page);

// Closes and removes the copy spool file, if one is open.
void RemoveSpoolFile();
