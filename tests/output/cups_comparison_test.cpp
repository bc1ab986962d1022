// The page bodies against libcups' PWG writer, an encoder written elsewhere: for every page the
// bytes must be the same.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "output/page_body.h"
#include "tests/output/cups_encoder.h"
#include "tests/output/test_pages.h"
#include "tests/support/output_capture.h"

namespace {

using qvtest::OutputCapture;

// One kind of test raster. The name appears just in failure messages, while make builds the raster
// for the width it is given, so the tests can cross these kinds with their own lists of widths.
struct Generator {
    const char* name;
    std::function<RgbPage(unsigned width)> make;
};

// The block heights crowd around 256 and 512 because a coded line starts with a byte holding its
// repeat count minus one. A block of 257 equal lines therefore no longer fits one record and has
// to be split.
const Generator kGenerators[] = {
    {"noise", [](unsigned width) { return NoisePage(width, 24, width); }},
    {"runs", [](unsigned width) { return RunsPage(width, 40, width + 1); }},
    {"two colours", [](unsigned width) { return TwoColourPage(width, 24, width + 2); }},
    {"blocks of equal lines",
     [](unsigned width) {
         // Wide pages get fewer blocks, to keep the pages small.
         return width <= 1000
                    ? LineBlocksPage(width, {1, 2, 3, 255, 256, 257, 300, 511, 512, 513, 1},
                                     width + 3)
                    : LineBlocksPage(width, {2, 257, 300, 1}, width + 3);
     }},
    {"white", [](unsigned width) { return PlainPage(width, 600, 0xFF, 0xFF, 0xFF); }},
};

// Values next to 16, 32, 128 and 256 put the end of a line just before, on and after those sizes.
// 128 is the longest run one code can hold, so 129 and 130 leave one or two pixels over.
const unsigned kWidths[] = {1,   2,   3,   4,   5,   7,   15,  16,   17,   31,   32,  33,
                            127, 128, 129, 130, 255, 256, 257, 1000, 2481, 4000, 7201};

// Index of the first byte where the two differ, for the failure message.
std::string Difference(const std::vector<std::uint8_t>& ours,
                       const std::vector<std::uint8_t>& cups) {
    // The walk stops at the end of the shorter vector. If one of 5 bytes is the start of one of 7,
    // the position is 5. For equal vectors it is their size.
    std::size_t at = 0;
    while (at < ours.size() && at < cups.size() && ours[at] == cups[at]) {
        ++at;
    }
    return "sizes " + std::to_string(ours.size()) + " and " + std::to_string(cups.size()) +
           ", first difference at " + std::to_string(at);
}

// Runs a raster through the filter and through libcups. GoogleTest builds a new fixture for each
// test, but the loops inside a test share it, so a value set in work_ stays until it is set again.
class CupsComparisonTest : public ::testing::Test {
  protected:
    // page_ keeps a plain pointer to work_. Both are members of the same object, so the pointer
    // holds as long as the fixture does.
    CupsComparisonTest() { page_.work = &work_; }

    std::vector<std::uint8_t> Body(const RgbPage& raster, const FilterJob& job) {
        // Named, so that it lives until the function returns. A temporary would be destroyed
        // before OutputBand runs.
        const BandPage band(raster);
        // OutputBand takes a pointer to a job that is not const, so it gets a copy and the
        // caller's job stays as it was.
        FilterJob copy = job;
        EXPECT_EQ(OutputBand(&copy, &page_), 0);
        return capture_.Take();
    }

    static std::vector<std::uint8_t> CupsBody(std::span<const std::uint8_t> raster, unsigned width,
                                              unsigned height, unsigned bytes) {
        // Sync word and header are dropped here, since just the coded lines are compared.
        const CupsPage cups = CupsEncodePage(raster, width, height, bytes);
        EXPECT_TRUE(cups.encoded);
        return cups.body;
    }

    JobWork work_{1};
    PageState page_{};
    OutputCapture capture_;
};

// Five kinds of raster times 23 widths give 115 rasters, each compared once in colour and once in
// grey.
TEST_F(CupsComparisonTest, TopDownColourAndGreyPages) {
    for (const Generator& generator : kGenerators) {
        for (const unsigned width : kWidths) {
            const RgbPage raster = generator.make(width);
            const std::vector<std::uint8_t> colour = Body(raster, PageJob(raster, 1));
            const std::vector<std::uint8_t> cupsColour =
                CupsBody(raster.pixels, width, raster.height, 3);
            ASSERT_EQ(colour, cupsColour) << generator.name << ", colour, width " << width << ": "
                                          << Difference(colour, cupsColour);
            const std::vector<std::uint8_t> gray = Body(raster, PageJob(raster, 0));
            // The reference gets one byte per pixel that is already grey, so a difference can come
            // from the conversion as well as from the coding.
            const std::vector<std::uint8_t> cupsGray =
                CupsBody(GrayRaster(raster), width, raster.height, 1);
            ASSERT_EQ(gray, cupsGray) << generator.name << ", grey, width " << width << ": "
                                      << Difference(gray, cupsGray);
        }
    }
}

TEST_F(CupsComparisonTest, TurnedPagesAreTheTurnedRasterEncoded) {
    // Back side of long-edge duplex (two headers written) and the turned envelopes.
    for (const Generator& generator : kGenerators) {
        for (const unsigned width : {1u, 2u, 17u, 130u, 2481u}) {
            const RgbPage raster = generator.make(width);
            FilterJob backSide = PageJob(raster, 1);
            backSide.duplex = 2;
            // Must agree with the job. The count lives in work_, outside FilterJob, so setting
            // duplex alone does not describe a back side.
            work_.pageHeaderCount = 2;
            const std::vector<std::uint8_t> colour = Body(raster, backSide);
            const std::vector<std::uint8_t> cupsColour = CupsBody(
                TurnedRaster(raster.pixels, width, raster.height, 3), width, raster.height, 3);
            ASSERT_EQ(colour, cupsColour) << generator.name << ", colour, width " << width << ": "
                                          << Difference(colour, cupsColour);
            FilterJob envelope = PageJob(raster, 0);
            envelope.paperCode = 80;
            // Puts back the count of 2 left by the back side above, as work_ outlives the job.
            work_.pageHeaderCount = 1;
            const std::vector<std::uint8_t> gray = Body(raster, envelope);
            // Grey first, then turned. The order does not matter to the result, because the grey
            // of a pixel depends on its own three bytes and not on its place.
            const std::vector<std::uint8_t> cupsGray = CupsBody(
                TurnedRaster(GrayRaster(raster), width, raster.height, 1), width, raster.height, 1);
            ASSERT_EQ(gray, cupsGray) << generator.name << ", grey, width " << width << ": "
                                      << Difference(gray, cupsGray);
        }
    }
}

// 32767 is the largest value of a signed 16-bit integer. Paper code 73 selects the turned output,
// and the same raster is then sent upright.
TEST_F(CupsComparisonTest, PagesWiderThan7200Pixels) {
    // Up to the widest page the 16-bit width can hold, turned and in grey as well.
    for (const unsigned width : {7201u, 12000u, 32767u}) {
        const RgbPage raster = RunsPage(width, 6, width);
        for (const std::int16_t colorMode : {std::int16_t{1}, std::int16_t{0}}) {
            const unsigned bytes = colorMode != 0 ? 3 : 1;
            const std::vector<std::uint8_t> lines =
                colorMode != 0 ? raster.pixels : GrayRaster(raster);
            FilterJob job = PageJob(raster, colorMode);
            job.paperCode = 73;
            const std::vector<std::uint8_t> turned = Body(raster, job);
            const std::vector<std::uint8_t> cupsTurned = CupsBody(
                TurnedRaster(lines, width, raster.height, bytes), width, raster.height, bytes);
            ASSERT_EQ(turned, cupsTurned) << "width " << width << " colour " << colorMode << ": "
                                          << Difference(turned, cupsTurned);
            // Built from a new PageJob, so the paper code 73 set on job does not reach the upright
            // page.
            const std::vector<std::uint8_t> upright = Body(raster, PageJob(raster, colorMode));
            ASSERT_EQ(upright, CupsBody(lines, width, raster.height, bytes))
                << "width " << width << " colour " << colorMode;
        }
    }
}

}  // namespace
