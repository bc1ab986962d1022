// Installing and clearing the printer operations of the model family.
#pragma once

#include "filter_job.h"

int SetPrinterOps();
void ClearPrinterOps();

// The endPage operation of this family: nothing to do.
int EndPage(FilterJob* job, PageState* page);
