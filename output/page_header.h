// The PWG page header and the blank-page skip.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "filter_job.h"

constexpr std::size_t kPageHeaderSize = 1796;

using PageHeader = std::array<std::uint8_t, kPageHeaderSize>;

int StartPage(FilterJob* job, PageState* page);
int TestBlankPage(FilterJob* job, PageState* page);

// The page header for the job's page: colour unless the job is mono.
PageHeader BuildPageHeader(const FilterJob& job);

// True when length is at least 4 and every byte is 0xFF.
bool IsWhiteRaster(const std::uint8_t* data, std::size_t length);
