// The blank-page test.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter_job.h"

// With QVSkipBlank on, sets the blank flag of the page when the band is all white and returns
// 1; otherwise clears the flag (when QVSkipBlank is in the settings) and returns 0.
int TestBlankPage(FilterJob* job, PageState* page);

// True when length is at least 4 and every byte is 0xFF.
bool IsWhiteRaster(const std::uint8_t* data, std::size_t length);
