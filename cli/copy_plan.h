// The order in which the print command sends the pages of a document for several copies.
#pragma once

#include <vector>

namespace qvcli {

// Stands in the plan for a white page that keeps the next copy or sheet on a front side.
inline constexpr int kFillerPage = -1;

// Page indexes (0-based) in the order they go to the filter. Collated copies send the whole
// document again; uncollated copies repeat each page, or with duplex each sheet (front and
// back). With duplex a white filler follows an odd page count wherever more copies follow, so
// that no copy starts on the back of another. Empty when pages or copies is below 1.
std::vector<int> PlanCopies(int pages, int copies, bool collate, bool duplex);

}  // namespace qvcli
