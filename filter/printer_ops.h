// The table of printer operations and its filling for the model family built for.
#pragma once

#include "filter_base/filter_job.h"

// The table of printer operations; filled only while a job runs.
extern PrinterOps gPrinterOps;

// Fills gPrinterOps with the operation set of the model family; 0, or 1 when the family has
// none (the table stays empty).
int SetPrinterOps();

// Empties every slot of gPrinterOps.
void ClearPrinterOps();

// True while SetPrinterOps has installed a set whose page operations may be given a page while
// it arrives (this family's: PageStream writes the same bytes as its startPage and outputBand);
// other sets get whole bands through their slots.
bool PagesStreamed();

// The endPage operation of this family: nothing to do; returns 0.
int EndPage(FilterJob* job, PageState* page);
