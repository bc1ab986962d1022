// The PWG page header and the blank-page skip.
#pragma once

#include <cstddef>

#include "filter_job.h"

constexpr std::size_t kPageHeaderSize = 1796;

int StartPage(FilterJob* job, PageState* page);
int TestBlankPage(FilterJob* job, PageState* page);
