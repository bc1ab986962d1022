// The table of printer operations and its filling for the model family built for.
#pragma once

#include "filter_job.h"

// The table of printer operations; filled only while a job runs.
extern PrinterOps gPrinterOps;

// Fills gPrinterOps with the operation set of the model family; 0, or 1 when the family has
// none (the table stays empty).
int SetPrinterOps();

// Empties every slot of gPrinterOps.
void ClearPrinterOps();

// The endPage operation of this family: nothing to do; returns 0.
int EndPage(FilterJob* job, PageState* page);
