// libcups' PWG raster writer, as an encoder to compare the filter's page bodies with.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct CupsPage {
    bool encoded = false;
    std::vector<std::uint8_t> syncWord;  // "RaS2"
    std::vector<std::uint8_t> header;    // 1796 bytes
    std::vector<std::uint8_t> body;      // the coded lines
};

// Encodes height lines of width pixels (3 bytes RGB, or 1 byte grey), top line first, with
// cupsRasterOpen(CUPS_RASTER_WRITE_PWG), cupsRasterWriteHeader2 and cupsRasterWritePixels.
CupsPage CupsEncodePage(std::span<const std::uint8_t> raster, unsigned width, unsigned height,
                        unsigned bytesPerPixel, unsigned paperWidth = 0, unsigned paperHeight = 0);
