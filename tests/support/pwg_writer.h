// libcups' PWG raster writer, as an encoder independent of this driver's own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qvtest {

// One page: 300 x 300 pixels per inch, 8 bits per colour, chunked.
struct PwgPage {
    unsigned width = 0;
    unsigned height = 0;
    unsigned bytesPerPixel = 3;  // 3: sRGB, 1: sGray
    unsigned paperWidth = 0;     // points
    unsigned paperHeight = 0;
    std::string_view mediaType;            // empty leaves the field empty
    std::span<const std::uint8_t> pixels;  // height lines, top line first
};

// The pages through cupsRasterOpen(CUPS_RASTER_WRITE_PWG), cupsRasterWriteHeader2 and
// cupsRasterWritePixels: the stream from "RaS2" on; nullopt when libcups refuses any of it.
std::optional<std::vector<std::uint8_t>> CupsWritePwg(std::span<const PwgPage> pages);

}  // namespace qvtest
