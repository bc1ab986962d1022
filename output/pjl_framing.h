// PJL job header and footer.
#pragma once

#include "filter_base/filter_job.h"

// The startJob operation: writes the PJL job header for the job's settings (and TITLE, OWNER,
// PASSWORD from the environment), the job-setting log, and sets the page's band height to the
// page height and the count of page headers to 0. Returns 0.
int StartJob(FilterJob* job, PageState* page);

// The endJob operation: writes the PJL job footer. Returns 0.
int EndJob();
