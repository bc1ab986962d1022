// Test pages: generators of RGB rasters and the filter's band buffer and job record for them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "filter_base/filter_job.h"

struct RgbPage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> pixels;  // height lines of width RGB pixels

    std::uint8_t* Line(unsigned y) { return pixels.data() + std::size_t{y} * width * 3; }
};

// Random bytes: almost no equal neighbours.
RgbPage NoisePage(unsigned width, unsigned height, std::uint32_t seed);
// Runs of 1 to 300 pixels of colours from a small palette, lines mostly different.
RgbPage RunsPage(unsigned width, unsigned height, std::uint32_t seed);
// Every pixel one of two colours at random: many runs of 1 and 2 pixels.
RgbPage TwoColourPage(unsigned width, unsigned height, std::uint32_t seed);
// Blocks of identical lines, the given number of lines each; neighbouring blocks differ.
RgbPage LineBlocksPage(unsigned width, std::initializer_list<unsigned> blockHeights,
                       std::uint32_t seed);
// A page of one colour.
RgbPage PlainPage(unsigned width, unsigned height, std::uint8_t red, std::uint8_t green,
                  std::uint8_t blue);

// Every line through ConvertToGray.
std::vector<std::uint8_t> GrayRaster(const RgbPage& page);
// The raster turned by 180 degrees: lines bottom to top, pixels right to left.
std::vector<std::uint8_t> TurnedRaster(std::span<const std::uint8_t> raster, unsigned width,
                                       unsigned height, unsigned bytesPerPixel);

// The page in the filter's band buffer while the object lives.
class BandPage {
  public:
    explicit BandPage(const RgbPage& page);
    ~BandPage();
    BandPage(const BandPage&) = delete;
    BandPage& operator=(const BandPage&) = delete;
};

// A job record for the page: colour mode as given, no duplex, A4 paper code.
FilterJob PageJob(const RgbPage& page, std::int16_t colorMode);

// The page header field by field, as laid out for the printer: "PwgRaster", "auto", 300 x 300
// pixels per inch, paper size in points, raster size, 8 bits per colour, sRGB or sGray.
std::vector<std::uint8_t> LiteralPageHeader(std::uint32_t paperWidth, std::uint32_t paperHeight,
                                            std::uint32_t width, std::uint32_t height, bool colour);

// Raw bytes from text with escapes, for expected outputs.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values);
