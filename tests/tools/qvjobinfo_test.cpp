// The job inspector as a program: pages written as pictures line by line, and jobs whose page
// headers claim far more than they hold.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/pwg_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/page_header.h"

namespace {

using qvtest::ProgramResult;

const std::string kUel = "\x1b%-12345X";
const std::string kHeader = kUel + "@PJL \n@PJL ENTER LANGUAGE=PWGRASTER\n";
// Two UELs with no PJL line between them.
const std::string kFooter = kUel + kUel;

std::vector<std::uint8_t> Pixels(unsigned width, unsigned height, unsigned colours) {
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * colours);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Every seventh byte is 200; the others change every five bytes and wrap at 256: byte 45
        // is 9 * 31 = 279, stored as 23. Neither period is a multiple of the three bytes of a
        // colour pixel.
        pixels[i] = static_cast<std::uint8_t>(i % 7 == 0 ? 200 : (i / 5) * 31);
    }
    return pixels;
}

// The pixels of a PNG file as 8-bit grey or RGB, empty when it cannot be read.
std::vector<std::uint8_t> ReadPng(const std::string& path, unsigned colours) {
    png_image image{};
    // libpng's simplified API expects a zeroed structure with the version set before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        return {};
    }
    // Selects the layout that libpng converts to. It must be set before PNG_IMAGE_SIZE, which
    // computes the buffer size from it.
    image.format = colours == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, the layout that Pixels produces, so the buffers
    // can be compared directly.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return pixels;
}

ProgramResult Inspect(const std::vector<std::string>& args,
                      const qvtest::RunOptions& options = {}) {
    std::vector<std::string> argv = {QV_JOBINFO};
    argv.insert(argv.end(), args.begin(), args.end());
    // Works on a copy, so the caller's limits are kept while the program is always the inspector.
    qvtest::RunOptions run = options;
    run.program = QV_JOBINFO;
    return qvtest::RunProgram(argv, run);
}

TEST(QvJobInfo, WritesEveryPageAsItsPicture) {
    const std::vector<std::uint8_t> colour = Pixels(300, 41, 3);
    const std::vector<std::uint8_t> grey = Pixels(129, 300, 1);
    // The pages only refer to colour and grey, which therefore have to outlive the call of
    // CupsWritePwg.
    const std::vector<qvtest::PwgPage> pages = {{.width = 300,
                                                 .height = 41,
                                                 .bytesPerPixel = 3,
                                                 .paperWidth = 595,
                                                 .paperHeight = 842,
                                                 .mediaType = "",
                                                 .pixels = colour},
                                                {.width = 129,
                                                 .height = 300,
                                                 .bytesPerPixel = 1,
                                                 .paperWidth = 595,
                                                 .paperHeight = 842,
                                                 .mediaType = "",
                                                 .pixels = grey}};
    const auto raster = qvtest::CupsWritePwg(pages);
    ASSERT_TRUE(raster.has_value());
    const qvtest::TempDir dir;
    const std::string job =
        dir.WriteFile("job", kHeader + std::string(raster->begin(), raster->end()) + kFooter);
    // Nothing here creates the "png" folder; the program has to do so itself.
    const ProgramResult r = Inspect({"--png", dir.File("png"), job});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole listing is compared, so a leftover temporary file would fail the test as well.
    EXPECT_EQ(qvtest::ListFolder(dir.File("png")),
              (std::vector<std::string>{"page-1.png", "page-2.png"}));
    EXPECT_TRUE(ReadPng(dir.File("png/page-1.png"), 3) == colour);
    EXPECT_TRUE(ReadPng(dir.File("png/page-2.png"), 1) == grey);
}

using qvjobtest::PageHeader;

// records of 256 equal lines, each line white in runs of 128 pixels
std::string WhiteRecords(std::uint32_t width, std::uint32_t colours, int records) {
    std::string line;
    for (std::uint32_t x = 0; x < width; x += 128) {
        // A count byte is the run length minus 1, and the last run takes what remains: a width of
        // 4000 gives 31 runs of 128 and one of 32, whose count byte is 31.
        line += static_cast<char>((width - x < 128 ? width - x : 128) - 1);
        line += std::string(colours, '\xff');
    }
    std::string body;
    for (int i = 0; i < records; ++i) {
        // The leading 0xff is the line count minus 1, so each record covers 256 lines.
        body += '\xff' + line;
    }
    return body;
}

// The size a page header claims, and how many records really follow. With 256 lines each, even 16
// records hold only 4096 of 65535 lines.
struct Hostile {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t colours;
    int records;  // present in the stream
};

void PrintTo(const Hostile& c, std::ostream* os) {
    *os << c.name;
}

class HostileJobTest : public testing::TestWithParam<Hostile> {};

// A small job whose page header claims a huge page: reported as malformed, in bounded memory,
// and no partial picture is left.
TEST_P(HostileJobTest, IsReportedInBoundedMemory) {
    const Hostile& c = GetParam();
    const qvtest::TempDir dir;
    // The footer comes long before the claimed height is reached, so the page is incomplete
    // although each record in it is well formed.
    const std::string job =
        dir.WriteFile("job", kHeader + "RaS2" + PageHeader(c.width, c.height, c.colours) +
                                 WhiteRecords(c.width, c.colours, c.records) + kFooter);
    qvtest::RunOptions options;
    // 256 MiB in kilobytes, the unit of maxRssKb; the address space limit takes it times 1024.
    // Each claimed page is larger: the smallest, 4000 x 65535 in colour, needs 786420000 bytes, so
    // a reader that allocates the whole picture exceeds the bound.
    constexpr long kBoundKb = 256 * 1024;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reserves terabytes of address space: only the peak memory is measured.
#else
    options.addressSpaceLimit = kBoundKb * 1024;
#endif
    const ProgramResult r = Inspect({"--png", dir.File("png"), job}, options);
    // Checked apart from the status: a program that aborts on a failed allocation ends by a signal
    // and not with an orderly report.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("qvjobinfo: malformed job at byte offset"), std::string::npos) << r.err;
    EXPECT_LT(r.maxRssKb, kBoundKb);
    EXPECT_EQ(qvtest::ListFolder(dir.File("png")), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Claims, HostileJobTest,
                         testing::Values(Hostile{"Colour65535Square", 65535, 65535, 3, 1},
                                         Hostile{"Grey65535Square", 65535, 65535, 1, 1},
                                         Hostile{"Colour4000x65535", 4000, 65535, 3, 16}),
                         [](const testing::TestParamInfo<Hostile>& info) {
                             // The name becomes part of the test's name, so it must be unique and
                             // consist of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
