// Pages in the form the filter reads them: binary PPM.
#pragma once

#include <cstdint>
#include <string>

namespace qvtest {

// "P6\n<width> <height>\n255\n".
std::string PpmHeader(int width, int height);
// The header and width * height pixels of one colour.
std::string PpmPage(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

}  // namespace qvtest
