// Who makes a job's copies, and the order in which the pages go to the filter for them: one
// policy for every way into the driver.
#pragma once

#include <vector>

namespace qvspool {

// Stands in the plan for a white page that keeps the next copy or sheet on a front side.
inline constexpr int kFillerPage = -1;

// rasterfilter's own loop prints each page as many times as the settings say, one after the
// other: right for uncollated one-sided copies only. Collated copies and copies on both sides
// are made by sending the pages again in PlanCopies' order, the filter printing one of each.
struct CopyPolicy {
    int filterCopies = 1;    // the job's Copies setting
    bool sendAgain = false;  // the pages go to the filter in PlanCopies' order
};
CopyPolicy DecideCopies(int copies, bool collate, bool duplex);

// Page indexes (0-based) in the order they go to the filter. Collated copies send the whole
// document again; uncollated copies repeat each page, or with duplex each sheet (front and
// back). With duplex a white filler follows an odd page count wherever more copies follow, so
// that no copy starts on the back of another. Empty when pages or copies is below 1.
std::vector<int> PlanCopies(int pages, int copies, bool collate, bool duplex);

}  // namespace qvspool
