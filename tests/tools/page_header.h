// A PWG page header as this driver writes it, made by hand: the reader's tests build jobs from it.
#pragma once

#include <cstdint>
#include <string>

namespace qvjobtest {

// 300 dpi, chunky 8-bit pixels; colours is 1 (grey) or 3 (sRGB).
std::string PageHeader(std::uint32_t width, std::uint32_t height, std::uint32_t colours);

}  // namespace qvjobtest
