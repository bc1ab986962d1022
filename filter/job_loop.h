// The job loop: every page of the input, each printed the required number of times.
#pragma once

#include "filter_base/filter_job.h"

// Runs the whole job and returns the filter's exit status (a 16-bit status): that of
// EndStartedJob once a page was begun; 1 after "No pages found!" when the input holds no page,
// or when the job work record cannot be had ("molloc fasle"); the status of SetPrinterOps after
// "Setting function table failed!".
int RunJob(FilterJob* job);

// Allocates the job work record into page->work; 0, or 1 when memory is exhausted.
int AllocJobWork(PageState* page);

// Starts a print: SIGTERM is handled from here on, and print number 1 (the first of the job)
// writes the job header. 0, or the status of StartJob after "Initializing printer for new job
// failed.".
int BeginPage(FilterJob* job, int printNumber, PageState* page);

// Ends a print: the endPage operation, a flush when it succeeded, and SIGTERM ignored until the
// next BeginPage. Returns the status of endPage.
int FinishPage(FilterJob* job, PageState* page);
