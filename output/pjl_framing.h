// PJL job header and footer.
#pragma once

#include "filter_job.h"

int StartJob(FilterJob* job, PageState* page);
int EndJob();
