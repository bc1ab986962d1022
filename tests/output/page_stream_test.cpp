// A page printed in pieces as it arrives gives the bytes of the whole band through StartPage and
// OutputBand, whatever the pieces: the page header, the records, the blank-page drop and the
// count of headers that decides the sides of long-edge duplex.
#include "output/page_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "output/page_body.h"
#include "output/page_header.h"
#include "settings/param_ops.h"
#include "settings/param_table.h"
#include "tests/output/test_pages.h"
#include "tests/support/output_capture.h"

namespace {

using qvtest::OutputCapture;

// A page white down to line whiteLines, then the rest of base.
RgbPage WhiteTop(const RgbPage& base, unsigned whiteLines) {
    RgbPage page = base;
    std::fill(page.pixels.begin(), page.pixels.begin() + std::size_t{whiteLines} * page.width * 3,
              0xFF);
    return page;
}

// A white page with one byte that is not white.
RgbPage WhiteWithOneDot(unsigned width, unsigned height, std::size_t at) {
    RgbPage page = PlainPage(width, height, 0xFF, 0xFF, 0xFF);
    page.pixels[at] = 0xFE;
    return page;
}

struct PrintResult {
    std::vector<std::uint8_t> bytes;
    int status = 0;
    std::uint32_t headers = 0;
    std::uint16_t flags = 0;
};

struct Setup {
    std::int16_t colorMode;
    std::int16_t duplex;
    std::int16_t paperCode;
    std::uint32_t headersBefore;  // page headers already written in the job
    const char* skipBlank;
};

FilterJob JobFor(const RgbPage& raster, const Setup& setup) {
    FilterJob job = PageJob(raster, setup.colorMode);
    job.duplex = setup.duplex;
    job.paperCode = setup.paperCode;
    EXPECT_EQ(SetParamItem(kRowSkipBlank, setup.skipBlank, &job.settings, 0), 0);
    return job;
}

// The whole band through the family's startPage and outputBand.
PrintResult PrintBand(const RgbPage& raster, const Setup& setup) {
    OutputCapture capture;
    FilterJob job = JobFor(raster, setup);
    JobWork work{setup.headersBefore};
    PageState page{};
    page.work = &work;
    const BandPage band(raster);
    PrintResult result;
    EXPECT_EQ(StartPage(&job, &page), 0);
    result.status = OutputBand(&job, &page);
    result.bytes = capture.Take();
    result.headers = work.pageHeaderCount;
    result.flags = page.flags;
    return result;
}

// The page in pieces of the given number of lines, each copied into one of two buffers taken
// in turn, as the page input does.
PrintResult PrintInPieces(const RgbPage& raster, const Setup& setup, unsigned pieceLines) {
    OutputCapture capture;
    FilterJob job = JobFor(raster, setup);
    JobWork work{setup.headersBefore};
    PageState page{};
    page.work = &work;
    const std::size_t stride = std::size_t{raster.width} * 3;
    std::vector<std::uint8_t> buffers[2];
    PageStream stream;
    PrintResult result;
    result.status = stream.Begin(&job, &page);
    for (unsigned y = 0, piece = 0; y < raster.height && result.status == 0;
         y += pieceLines, ++piece) {
        const unsigned lines = std::min(pieceLines, raster.height - y);
        std::vector<std::uint8_t>& buffer = buffers[piece % 2];
        buffer.assign(raster.pixels.begin() + static_cast<std::ptrdiff_t>(y * stride),
                      raster.pixels.begin() + static_cast<std::ptrdiff_t>((y + lines) * stride));
        result.status = stream.Add(buffer.data(), static_cast<int>(lines));
    }
    if (result.status == 0) {
        result.status = stream.Finish();
    }
    result.bytes = capture.Take();
    result.headers = work.pageHeaderCount;
    result.flags = page.flags;
    return result;
}

struct PageCase {
    const char* name;
    RgbPage raster;
};

std::vector<PageCase> Pages() {
    return {
        {"runs", RunsPage(90, 40, 1)},
        {"noise", NoisePage(33, 17, 2)},
        {"two colours", TwoColourPage(50, 20, 3)},
        // More than 256 equal lines: records of 256 and the rest, in walk order.
        {"line blocks", LineBlocksPage(12, {3, 300, 1, 520, 2}, 4)},
        {"white", PlainPage(20, 600, 0xFF, 0xFF, 0xFF)},
        {"white top", WhiteTop(RunsPage(40, 60, 5), 45)},
        {"white except the last byte", WhiteWithOneDot(16, 30, 16 * 30 * 3 - 1)},
        {"white except the first byte", WhiteWithOneDot(16, 30, 0)},
        {"one line", RunsPage(70, 1, 6)},
        {"one pixel", PlainPage(1, 1, 0xFF, 0xFF, 0xFF)},
    };
}

void PrintTo(const Setup& s, std::ostream* os) {
    *os << "colour mode " << s.colorMode << ", duplex " << s.duplex << ", paper " << s.paperCode
        << ", " << s.headersBefore << " headers before, QVSkipBlank " << s.skipBlank;
}

class PageStreamTest : public testing::TestWithParam<Setup> {};

TEST_P(PageStreamTest, PiecesGiveTheBytesOfTheWholeBand) {
    for (const PageCase& c : Pages()) {
        const PrintResult whole = PrintBand(c.raster, GetParam());
        for (const unsigned piece : {1u, 2u, 7u, 256u, 1000u}) {
            const PrintResult pieces = PrintInPieces(c.raster, GetParam(), piece);
            const std::string where =
                std::string(c.name) + ", pieces of " + std::to_string(piece) + " lines";
            EXPECT_EQ(pieces.status, whole.status) << where;
            EXPECT_EQ(pieces.headers, whole.headers) << where;
            EXPECT_EQ(pieces.flags, whole.flags) << where;
            ASSERT_EQ(pieces.bytes.size(), whole.bytes.size()) << where;
            EXPECT_TRUE(pieces.bytes == whole.bytes) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Setups, PageStreamTest,
                         testing::Values(Setup{1, 0, 9, 0, "OFF"}, Setup{0, 0, 9, 0, "OFF"},
                                         Setup{1, 0, 9, 0, "ON"}, Setup{0, 0, 9, 3, "ON"},
                                         // Long-edge duplex: a front side, then a back side.
                                         Setup{1, 2, 9, 0, "OFF"}, Setup{1, 2, 9, 1, "OFF"},
                                         Setup{0, 2, 9, 1, "ON"}, Setup{1, 2, 9, 1, "ON"},
                                         // Short-edge duplex is never turned.
                                         Setup{1, 1, 9, 1, "OFF"},
                                         // Envelopes turned on every side.
                                         Setup{1, 0, 73, 0, "ON"}, Setup{0, 0, 80, 4, "OFF"}));

}  // namespace
