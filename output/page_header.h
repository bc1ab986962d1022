// The PWG page header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "filter_base/filter_job.h"

constexpr std::size_t kPageHeaderSize = 1796;

using PageHeader = std::array<std::uint8_t, kPageHeaderSize>;

// The startPage operation: unless the page is blank (and skipped) or a termination request is
// waiting, writes the page header and counts it in the job work record. Always returns 0; a
// failed write is left to the page body.
int StartPage(FilterJob* job, PageState* page);

// Unless a termination request is waiting, writes the page header and, when it went out,
// counts it in the job work record.
void WritePageHeader(FilterJob* job, PageState* page);

// The page header for the job's page: colour unless the job is mono.
PageHeader BuildPageHeader(const FilterJob& job);
