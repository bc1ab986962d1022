// The blank-page test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter_base/filter_job.h"

// With QVSkipBlank on, sets the blank flag of the page when the band is all white and returns
// 1; otherwise clears the flag (when QVSkipBlank is in the settings) and returns 0.
int TestBlankPage(FilterJob* job, PageState* page);

// A page raster of fewer bytes is never blank.
constexpr std::size_t kSmallestBlankPage = 4;

// Looks the job's setting QVSkipBlank up: when it is there the blank flag of the page is
// cleared, and the result tells whether it is "ON" (white pages are dropped).
bool BlankPagesDropped(const FilterJob* job, PageState* page);

// True when length is at least kSmallestBlankPage and every byte is 0xFF.
bool IsWhiteRaster(const std::uint8_t* data, std::size_t length);
