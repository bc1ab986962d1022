// The page body: the band's lines coded into records.
#pragma once

#include <cstdint>

#include "filter_base/filter_job.h"

// The outputBand operation: writes the lines of the band in bandBuffer (turned for the back
// sides of long-edge duplex and for turned envelopes), in grey for mono jobs, each line coded,
// runs of equal lines merged into one record. Writes nothing for a page flagged blank. 0 on
// success; 9 after "memory allocation failed" when a line buffer cannot be had (recorded as the
// job's failure); else nonzero when a record could not be written or a termination request
// stopped the page.
int OutputBand(FilterJob* job, PageState* page);

// True when the page whose header is the headerNumber-th of the job is walked bottom-up with its
// lines reversed: the back sides of long-edge duplex (even numbers) and every side of the
// envelopes that are fed the other way round.
bool TurnedSide(const FilterJob& job, std::uint32_t headerNumber);
