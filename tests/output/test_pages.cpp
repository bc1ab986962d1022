/*
 * Builds the rasters, job records and expected bytes that the output tests share. The random
 * generators take a seed, so a failure repeats with the same pixels. A raster goes either into the
 * filter's band buffer, next to a job record with matching sizes, or through gray conversion and a
 * half turn to become the input for an expected page body. The literal page header is put together
 * from fixed offsets, without the filter's own header code.
 */
#include "tests/output/test_pages.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "filter_base/band_buffer.h"
#include "output/gray_conversion.h"
#include "output/page_body.h"

namespace {

// The low eight bits are taken directly, not through a standard distribution: the C++ standard
// fixes the mt19937 sequence, while the results of distributions may differ between libraries.
std::uint8_t RandomByte(std::mt19937& random) {
    return static_cast<std::uint8_t>(random() & 0xFF);
}

}  // namespace

RgbPage NoisePage(unsigned width, unsigned height, std::uint32_t seed) {
    std::mt19937 random(seed);
    RgbPage page{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    std::generate(page.pixels.begin(), page.pixels.end(), [&] { return RandomByte(random); });
    return page;
}

RgbPage RunsPage(unsigned width, unsigned height, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uint8_t palette[6][3];
    for (auto& colour : palette) {
        for (auto& component : colour) {
            component = RandomByte(random);
        }
    }
    RgbPage page{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    for (unsigned y = 0; y < height; ++y) {
        std::uint8_t* line = page.Line(y);
        for (unsigned x = 0; x < width;) {
            // At least 1 is drawn, so x moves on in each pass. A run is cut at the line's end: at
            // width 40 a draw of 120 gives 40 pixels. Neighbouring runs may draw the same colour
            // and then join into a longer one.
            const unsigned run = std::min<unsigned>(width - x, 1 + random() % 300);
            const auto& colour = palette[random() % 6];
            for (unsigned i = 0; i < run; ++i, ++x) {
                std::memcpy(line + 3 * x, colour, 3);
            }
        }
    }
    return page;
}

RgbPage TwoColourPage(unsigned width, unsigned height, std::uint32_t seed) {
    std::mt19937 random(seed);
    RgbPage page{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    for (std::size_t p = 0; p < std::size_t{width} * height; ++p) {
        // Differ in one byte only, so a pixel compare that skips bytes is caught.
        const std::uint8_t colour[3] = {0x40, 0x80,
                                        static_cast<std::uint8_t>((random() & 1) ? 0xC0 : 0xC1)};
        std::memcpy(page.pixels.data() + 3 * p, colour, 3);
    }
    return page;
}

RgbPage LineBlocksPage(unsigned width, std::initializer_list<unsigned> blockHeights,
                       std::uint32_t seed) {
    std::mt19937 random(seed);
    unsigned height = 0;
    for (const unsigned lines : blockHeights) {
        height += lines;
    }
    RgbPage page{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    std::vector<std::uint8_t> line(std::size_t{width} * 3);
    unsigned y = 0;
    std::uint8_t block = 0;
    for (const unsigned lines : blockHeights) {
        // A short run pattern with a block number in it, so neighbouring blocks differ.
        for (unsigned x = 0; x < width; ++x) {
            // The divisor, 1 to 4, is drawn again for each pixel, so the pattern is not a regular
            // stripe: x = 6 gives 6, 3, 2 or 1, and the odd results select 0x20.
            const std::uint8_t value =
                static_cast<std::uint8_t>((x / (1 + random() % 4)) & 1 ? 0x20 : 0xE0);
            line[3 * x] = value;
            line[3 * x + 1] = static_cast<std::uint8_t>(value ^ block);
            line[3 * x + 2] = value;
        }
        // The first byte alone separates the blocks: they begin with 1, 8, 15 and so on. As 7 is
        // odd, the values repeat only after 256 blocks. The width must be at least 1 for this
        // write.
        line[0] = static_cast<std::uint8_t>(block * 7 + 1);
        ++block;
        for (unsigned i = 0; i < lines; ++i, ++y) {
            std::memcpy(page.Line(y), line.data(), line.size());
        }
    }
    return page;
}

RgbPage PlainPage(unsigned width, unsigned height, std::uint8_t red, std::uint8_t green,
                  std::uint8_t blue) {
    RgbPage page{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 3)};
    for (std::size_t p = 0; p < std::size_t{width} * height; ++p) {
        page.pixels[3 * p] = red;
        page.pixels[3 * p + 1] = green;
        page.pixels[3 * p + 2] = blue;
    }
    return page;
}

std::vector<std::uint8_t> GrayRaster(const RgbPage& page) {
    std::vector<std::uint8_t> gray(std::size_t{page.width} * page.height);
    for (unsigned y = 0; y < page.height; ++y) {
        ConvertToGray(gray.data() + std::size_t{y} * page.width,
                      page.pixels.data() + std::size_t{y} * page.width * 3,
                      static_cast<std::int16_t>(page.width));
    }
    return gray;
}

std::vector<std::uint8_t> TurnedRaster(std::span<const std::uint8_t> raster, unsigned width,
                                       unsigned height, unsigned bytesPerPixel) {
    std::vector<std::uint8_t> turned(raster.size());
    const std::size_t pixels = std::size_t{width} * height;
    for (std::size_t p = 0; p < pixels; ++p) {
        // Reversing the pixel order reverses lines and columns at once: in a 40 by 30 raster pixel
        // 0 goes to 1199 and pixel 39 to 1160, the start of the last line. Bytes inside a pixel
        // keep their order.
        std::memcpy(turned.data() + (pixels - 1 - p) * bytesPerPixel,
                    raster.data() + p * bytesPerPixel, bytesPerPixel);
    }
    return turned;
}

// The buffer is a global, so the object holds no pointer and the lives of two objects must not
// overlap. Without a buffer the copy is skipped and the constructor reports nothing.
BandPage::BandPage(const RgbPage& page) {
    bool zero = false;
    AllocBandBuffer(static_cast<std::int32_t>(page.width * 3),
                    static_cast<std::int16_t>(page.height), &zero);
    if (bandBuffer != nullptr) {
        std::memcpy(bandBuffer, page.pixels.data(), page.pixels.size());
    }
}

BandPage::~BandPage() {
    FreeBandBuffer();
}

// Fields not set here are zero. Sizes are narrowed to 16 bits, so neither may exceed 32767.
// bytesPerLine counts three bytes per pixel for any colorMode, as the band holds RGB.
FilterJob PageJob(const RgbPage& page, std::int16_t colorMode) {
    FilterJob job{};
    job.paperCode = 9;
    job.pageWidth = static_cast<std::int16_t>(page.width);
    job.pageHeight = static_cast<std::int16_t>(page.height);
    job.bytesPerLine = static_cast<std::int32_t>(page.width * 3);
    job.colorMode = colorMode;
    job.copies = 1;
    return job;
}

namespace {

// Most significant byte first on any host: 300, or 0x012C, is stored as 00 00 01 2C.
void PutBigEndian(std::vector<std::uint8_t>& header, std::size_t offset, std::uint32_t value) {
    header[offset] = static_cast<std::uint8_t>(value >> 24);
    header[offset + 1] = static_cast<std::uint8_t>(value >> 16);
    header[offset + 2] = static_cast<std::uint8_t>(value >> 8);
    header[offset + 3] = static_cast<std::uint8_t>(value);
}

}  // namespace

std::vector<std::uint8_t> LiteralPageHeader(std::uint32_t paperWidth, std::uint32_t paperHeight,
                                            std::uint32_t width, std::uint32_t height,
                                            bool colour) {
    // The zero fill gives each field not written below its value and also ends the two strings,
    // which are copied without a terminator.
    std::vector<std::uint8_t> header(1796, 0);
    std::memcpy(header.data() + 0, "PwgRaster", 9);
    std::memcpy(header.data() + 128, "auto", 4);
    PutBigEndian(header, 276, 300);
    PutBigEndian(header, 280, 300);
    PutBigEndian(header, 352, paperWidth);
    PutBigEndian(header, 356, paperHeight);
    PutBigEndian(header, 372, width);
    PutBigEndian(header, 376, height);
    PutBigEndian(header, 384, 8);
    PutBigEndian(header, 388, colour ? 24 : 8);
    PutBigEndian(header, 392, colour ? width * 3 : width);
    PutBigEndian(header, 400, colour ? 19 : 18);
    PutBigEndian(header, 420, colour ? 3 : 1);
    return header;
}

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (const int value : values) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}
