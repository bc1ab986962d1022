// The CUPS filter run directly on CUPS rasters made with libcups, as CUPS would start it.

#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/cups/cups_support.h"
#include "tests/support/descriptors.h"
#include "tests/support/files.h"

namespace cupstest {
namespace {

// The properties from which WriteRaster works out a page's header and line length. RGB at 8 bits
// and 100 pixels wide, for example, makes 24 bits per pixel and 300 bytes per line.
struct RasterPage {
    unsigned width, height, bitsPerColor;
    cups_cspace_t colorSpace;
};

// What a page header says of the page's place on the sheet, in points.
struct PageGeometry {
    // Width, then height: 595 by 842 for A4.
    unsigned pageSize[2];
    // Left, bottom, right, top, measured from the sheet's lower left corner. All zeros means that
    // the header gives no box.
    float imagingBox[4];        // cupsImagingBBox
    unsigned wholePointBox[4];  // ImagingBoundingBox
    // Left, then bottom.
    unsigned margins[2];
};

// A CUPS raster with the pages, pixels in a pattern; the path. Without geometry the page size
// is the raster's.
std::string WriteRaster(const TempDir& dir, const std::vector<RasterPage>& pages,
                        const PageGeometry* geometry = nullptr) {
    const std::string path = dir.File("input.raster");
    qvtest::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
    // libcups writes through the descriptor but doesn't own it: cupsRasterClose leaves it open,
    // and it stays with fd.
    cups_raster_t* raster = cupsRasterOpen(fd.get(), CUPS_RASTER_WRITE);
    for (const RasterPage& page : pages) {
        // Zeroed first, so fields not set below, among them the boxes and margins of a page
        // without geometry, are 0 and not chance values.
        cups_page_header2_t header{};
        header.cupsWidth = page.width;
        header.cupsHeight = page.height;
        header.cupsBitsPerColor = page.bitsPerColor;
        header.cupsColorSpace = page.colorSpace;
        header.cupsColorOrder = CUPS_ORDER_CHUNKED;
        const unsigned colours = page.colorSpace == CUPS_CSPACE_RGB ? 3 : 1;
        header.cupsBitsPerPixel = page.bitsPerColor * colours;
        // Rounded up to whole bytes, which matters below 8 bits: 2480 pixels of 1 bit make 310
        // bytes.
        header.cupsBytesPerLine = (page.width * header.cupsBitsPerPixel + 7) / 8;
        header.HWResolution[0] = header.HWResolution[1] = 300;
        // Pixels to whole points at 300 dpi, rounded down: 2400 pixels are 576 points. Multiplying
        // before dividing keeps the fraction from being lost early.
        header.PageSize[0] = page.width * 72 / 300;
        header.PageSize[1] = page.height * 72 / 300;
        if (geometry != nullptr) {
            for (int i = 0; i < 2; ++i) {
                // Replaces the size worked out from the raster, since with geometry the sheet is
                // larger than the rendered area. The size is written both in whole points and as a
                // float.
                header.PageSize[i] = geometry->pageSize[i];
                header.cupsPageSize[i] = static_cast<float>(geometry->pageSize[i]);
                header.Margins[i] = geometry->margins[i];
            }
            for (int i = 0; i < 4; ++i) {
                header.cupsImagingBBox[i] = geometry->imagingBox[i];
                header.ImagingBoundingBox[i] = geometry->wholePointBox[i];
            }
        }
        EXPECT_TRUE(cupsRasterWriteHeader2(raster, &header));
        std::vector<unsigned char> line(header.cupsBytesPerLine);
        for (unsigned y = 0; y < page.height; ++y) {
            for (unsigned x = 0; x < line.size(); ++x) {
                // The values run from 0 to 250, so no byte is the 255 of white padding. One pixel
                // of RGB to the side changes a value by 15 and one line by 3 (before the wrap at
                // 251), so a page that lands slightly out of place doesn't compare equal.
                line[x] = static_cast<unsigned char>((x * 5 + y * 3) % 251);
            }
            cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine);
        }
    }
    cupsRasterClose(raster);
    return path;
}

// Sets up one queue for the filter: dir holds the printers root, the PPD, the inputs and the job,
// while tmp is kept for the filter's own files. The tests rely on that split when they expect tmp
// to be empty after a run.
struct FilterRun {
    TempDir dir;
    TempDir tmp;
    std::string ppd;

    FilterRun() {
        std::string problem;
        ppd = MakePpd(MakePrintersRoot(dir.path()), dir.File("pw5100.ppd"), &problem);
        // Only an EXPECT, because ASSERT can't be used in a constructor.
        EXPECT_FALSE(ppd.empty()) << problem;
    }
    ProgramResult Run(const std::string& input, const std::string& options = "") {
        RunOptions run;
        run.env = {{"PPD", ppd}, {"TMPDIR", tmp.path()}};
        // Each run of the same FilterRun writes its job to this one path, so a test has to read it
        // before it runs the filter again.
        run.stdoutPath = dir.File("job");
        // The arguments are in CUPS's order, with the file last. The title "Raster" comes back in
        // the job, where DecodeJob and the check of the job's end look for it.
        return qvtest::RunProgram({kCupsFilter, "7", "alice", "Raster", "1", options, input}, run);
    }
};

// A grey raster is widened to RGB and padded with white to the paper's raster size.
TEST(CupsFilter, GreyRasterIsWidenedAndPaddedToThePaper) {
    FilterRun filter;
    // 80 columns and 108 lines short of A4's 2480 by 3508, so both directions need padding.
    const std::string input = WriteRaster(filter.dir, {{2400, 3400, 8, CUPS_CSPACE_SW}});
    ProgramResult r = filter.Run(input);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("PAGE: 1 1\n"), std::string::npos) << r.err;
    EXPECT_TRUE(filter.tmp.List().empty()) << "the job folder stays";

    std::vector<e2e::Page> pages;
    std::vector<unsigned> spaces;
    std::string problem;
    // The expected page is read back from the raster file by the test's own reader, then widened
    // and padded by FitToPaper. The filter's output is thus compared with a result made without
    // the filter.
    ASSERT_TRUE(ReadCupsRaster(qvtest::ReadFile(input), &pages, &spaces, &problem)) << problem;
    DecodedJob job;
    ASSERT_TRUE(DecodeJob(qvtest::ReadFile(filter.dir.File("job")), "Raster", &job, &problem))
        << problem;
    ASSERT_EQ(job.pages.size(), 1u);
    // ComparePages returns an empty text for equal pages and otherwise a description of the
    // difference, which the failure then shows.
    EXPECT_EQ(e2e::ComparePages(FitToPaper(pages[0], 2480, 3508), job.pages[0]), "");
}

// One row of the placement test: what the header says, the sheet the job must have, and the corner
// that follows from the two. Sheet and corner are in pixels, the geometry in points, with 300 / 72
// between them.
struct PlacementCase {
    const char* name;
    const char* options;  // the job's paper
    RasterPage page;
    PageGeometry geometry;
    unsigned sheetWidth, sheetHeight;
    unsigned left, top;  // where the raster's corner must land on the sheet
};
// GoogleTest finds this by the parameter's type. Without it a failure would print the struct as
// raw bytes.
void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds nothing to the base class; the name ties the test body to the list of cases below.
class CupsFilterPlacement : public testing::TestWithParam<PlacementCase> {};

// CUPS renders only the imageable area: the filter puts it back where it is on the sheet.
TEST_P(CupsFilterPlacement, RasterLandsWhereTheHeaderPlacesIt) {
    const PlacementCase& c = GetParam();
    FilterRun filter;
    // The page goes in with its geometry, so the header's sheet size differs from the raster's.
    const std::string input = WriteRaster(filter.dir, {c.page}, &c.geometry);
    ProgramResult r = filter.Run(input, c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<e2e::Page> pages;
    std::vector<unsigned> spaces;
    std::string problem;
    ASSERT_TRUE(ReadCupsRaster(qvtest::ReadFile(input), &pages, &spaces, &problem)) << problem;
    DecodedJob job;
    ASSERT_TRUE(DecodeJob(qvtest::ReadFile(filter.dir.File("job")), "Raster", &job, &problem))
        << problem;
    ASSERT_EQ(job.pages.size(), 1u);
    // left and top are measured from the sheet's upper left corner, while the header measures from
    // the lower left. For UnevenFloatBox the top edge is at 770 of 842 points, so top is 72 * 300
    // / 72 = 300 pixels, and left is 36 * 300 / 72 = 150.
    EXPECT_EQ(e2e::ComparePages(FitToPaper(pages[0], c.sheetWidth, c.sheetHeight, c.left, c.top),
                                job.pages[0]),
              "");
}

// The cases go through the sources of the position: the float box, the whole-point box when the
// float box is zero, the margins when both boxes are zero, and nothing at all. In NoGeometry the
// raster must start at the upper left corner; treating its zero margins like those of MarginsOnly
// would put it 842 - 792 = 50 points lower. BorderlessA4 is one pixel narrower than its sheet, so
// a column of padding is still needed.
INSTANTIATE_TEST_SUITE_P(
    Cases, CupsFilterPlacement,
    testing::Values(
        // 18 pt margins on A4: 75 pixels at 300 dpi.
        PlacementCase{"A4ImagingBox",
                      "",
                      {2329, 3358, 8, CUPS_CSPACE_RGB},
                      {{595, 842}, {18, 18, 577, 824}, {18, 18, 577, 824}, {18, 18}},
                      2480,
                      3508,
                      75,
                      75},
        PlacementCase{"LetterWholePointBoxOnly",
                      "PageSize=Letter",
                      {2400, 3150, 8, CUPS_CSPACE_SW},
                      {{612, 792}, {0, 0, 0, 0}, {18, 18, 594, 774}, {18, 18}},
                      2550,
                      3300,
                      75,
                      75},
        // An uneven area: 36 pt left, 72 pt from the top.
        PlacementCase{"UnevenFloatBox",
                      "",
                      {2000, 3000, 8, CUPS_CSPACE_RGB},
                      {{595, 842}, {36.0f, 50.0f, 516.0f, 770.0f}, {36, 50, 516, 770}, {36, 50}},
                      2480,
                      3508,
                      150,
                      300},
        // Margins alone: the raster stands on the bottom margin (842 - 18 - 3358 * 72 / 300 pt).
        PlacementCase{"MarginsOnly",
                      "",
                      {2329, 3358, 8, CUPS_CSPACE_RGB},
                      {{595, 842}, {0, 0, 0, 0}, {0, 0, 0, 0}, {18, 18}},
                      2480,
                      3508,
                      75,
                      75},
        PlacementCase{"BorderlessA4",
                      "PageSize=QvA4_B",
                      {2479, 3508, 8, CUPS_CSPACE_RGB},
                      {{595, 842}, {0, 0, 595, 842}, {0, 0, 595, 842}, {0, 0}},
                      2480,
                      3508,
                      0,
                      0},
        PlacementCase{"NoGeometry",
                      "",
                      {2300, 3300, 8, CUPS_CSPACE_RGB},
                      {{595, 842}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0}},
                      2480,
                      3508,
                      0,
                      0}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

// A raster format the filter must turn down. message holds the numbers of the colour space and the
// bits as the filter reports them, so a case proves that the right header fields were read.
struct RefusedRaster {
    const char* name;
    RasterPage page;
    const char* message;
};
// Shows the case's name in a failure instead of the struct's bytes.
void PrintTo(const RefusedRaster& c, std::ostream* os) {
    *os << c.name;
}

// Only a name for the parameterised test, with no state of its own.
class CupsFilterRefusals : public testing::TestWithParam<RefusedRaster> {};

// Any raster but 8-bit RGB or grey is a clear error, and nothing reaches the printer.
TEST_P(CupsFilterRefusals, OtherRasterFormatsFailTheJob) {
    FilterRun filter;
    // No geometry is given, so the format is the only reason for the refusal.
    ProgramResult r = filter.Run(WriteRaster(filter.dir, {GetParam().page}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // The header alone must decide: not even the opening lines of a job may have been written.
    EXPECT_EQ(qvtest::ReadFile(filter.dir.File("job")), "");
    EXPECT_TRUE(filter.tmp.List().empty()) << "the job folder stays";
}

// The three cases differ from an accepted raster in the colour space, the depth or both: K with 1
// bit, RGB with 16 bits and CMYK with 8 bits. The last argument makes the case's name part of the
// test's name, which is why the names are unique and have only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, CupsFilterRefusals,
    testing::Values(RefusedRaster{"OneBitBlack",
                                  {2480, 100, 1, CUPS_CSPACE_K},
                                  "ERROR: Unsupported raster: color space 3, 1 bits per color"},
                    RefusedRaster{"SixteenBitRgb",
                                  {100, 100, 16, CUPS_CSPACE_RGB},
                                  "ERROR: Unsupported raster: color space 1, 16 bits per color"},
                    RefusedRaster{"Cmyk",
                                  {100, 100, 8, CUPS_CSPACE_CMYK},
                                  "ERROR: Unsupported raster: color space 6, 8 bits per color"}),
    [](const testing::TestParamInfo<RefusedRaster>& info) { return std::string(info.param.name); });

// Says where a raster of two pages is cut. The cut always falls inside the page that follows
// keepPages.
struct CutRaster {
    const char* name;
    std::size_t keepPages;  // whole pages kept
    std::size_t keepLines;  // lines of the next page kept
    const char* message;
};
// Shows the case's name in a failure instead of the struct's bytes.
void PrintTo(const CutRaster& c, std::ostream* os) {
    *os << c.name;
}

// Only a name for the parameterised test, with no state of its own.
class CupsFilterCutRaster : public testing::TestWithParam<CutRaster> {};

// A raster that stops inside a page fails the job and names the page; the printer gets no
// half job, and the job folder goes.
TEST_P(CupsFilterCutRaster, EndInsideAPageFailsTheJob) {
    FilterRun filter;
    // A low page keeps the file small: 300 lines of 7200 bytes, about 2 MB a page.
    constexpr unsigned kWidth = 2400, kHeight = 300;
    const std::string whole =
        qvtest::ReadFile(WriteRaster(filter.dir, {{kWidth, kHeight, 8, CUPS_CSPACE_RGB},
                                                  {kWidth, kHeight, 8, CUPS_CSPACE_RGB}}));
    // Uncompressed: a 4-byte sync word, then per page a 1796-byte header and its lines.
    const std::size_t page = 1796 + std::size_t{kWidth} * 3 * kHeight;
    // The 17 bytes more end the file in the middle of a line. BeforeTheFirstLine keeps 4 + 1796 +
    // 17 = 1817 bytes: a complete header and no complete line. InsideTheSecondPage keeps 4 +
    // 2161796 + 1796 + 7 * 7200 + 17 = 2214013 bytes.
    const std::size_t keep =
        4 + GetParam().keepPages * page + 1796 + GetParam().keepLines * kWidth * 3 + 17;
    // Guards the sum above: if keep reached the file's size, nothing would be cut and the test
    // would say nothing about cut rasters.
    ASSERT_LT(keep, whole.size());
    const std::string cut = filter.dir.WriteFile("cut.raster", whole.substr(0, keep));

    ProgramResult r = filter.Run(cut);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // CUPS counts printed pages from these lines, so the cut page must not have one. A PAGE line
    // for the complete page before it is allowed.
    EXPECT_EQ(r.err.find("PAGE: " + std::to_string(GetParam().keepPages + 1) + " 1"),
              std::string::npos)
        << r.err;
    const std::string job = qvtest::ReadFile(filter.dir.File("job"));
    // The PJL exit sequence, which ends a job and takes the printer back to its start state. A job
    // that was begun has to finish with it, or the printer would take the next job's bytes as part
    // of this one.
    const std::string uel = "\x1b%-12345X";
    // Nothing at all when the filter had not started the job yet, else a job with its end.
    EXPECT_TRUE(job.empty() || job.ends_with(uel + "@PJL EOJ NAME=\"Raster\"\r\n" + uel))
        << job.size() << " bytes";
    EXPECT_TRUE(filter.tmp.List().empty()) << "the job folder stays";
}

// The second case has a complete page before the cut, so there the message must count up to 2. The
// third has a header but no whole line, which must still count as inside page 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CupsFilterCutRaster,
    testing::Values(CutRaster{"InsideTheFirstPage", 0, 120, "ERROR: The raster ends inside page 1"},
                    CutRaster{"InsideTheSecondPage", 1, 7, "ERROR: The raster ends inside page 2"},
                    CutRaster{"BeforeTheFirstLine", 0, 0, "ERROR: The raster ends inside page 1"}),
    [](const testing::TestParamInfo<CutRaster>& info) { return std::string(info.param.name); });

// A small header that claims a page far wider than the paper is refused before any line buffer
// is made for it.
TEST(CupsFilter, HugeWidthIsRefusedWithoutItsMemory) {
    FilterRun filter;
    const std::string path = filter.dir.File("wide.raster");
    {
        qvtest::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        cups_raster_t* raster = cupsRasterOpen(fd.get(), CUPS_RASTER_WRITE);
        cups_page_header2_t header{};
        // The sizes are written by hand, as WriteRaster would fill and write whole lines of 300 MB
        // each. The line length, 300000000, still fits the header's 32-bit field.
        header.cupsWidth = 100'000'000;
        header.cupsHeight = 2;
        header.cupsBitsPerColor = 8;
        header.cupsBitsPerPixel = 24;
        header.cupsColorSpace = CUPS_CSPACE_RGB;
        header.cupsColorOrder = CUPS_ORDER_CHUNKED;
        header.cupsBytesPerLine = header.cupsWidth * 3;
        header.HWResolution[0] = header.HWResolution[1] = 300;
        header.PageSize[0] = 595;
        header.PageSize[1] = 842;
        EXPECT_TRUE(cupsRasterWriteHeader2(raster, &header));
        // Only 4096 bytes of the first line follow the header, so the file stays tiny whatever it
        // claims.
        std::vector<unsigned char> some(4096, 0x80);
        cupsRasterWritePixels(raster, some.data(), static_cast<unsigned>(some.size()));
        cupsRasterClose(raster);
    }
    ProgramResult r = filter.Run(path);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR: Page 1 is 100000000 pixels wide"), std::string::npos) << r.err;
    rusage children{};
    // Covers children that have ended and been waited for, so it must come after the run.
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    // The largest child so far, in KiB: a line of that page alone would be 300 MB.
    EXPECT_LT(children.ru_maxrss, 200L * 1024);
    EXPECT_TRUE(filter.tmp.List().empty()) << "the job folder stays";
}

TEST(CupsFilter, RefusesBadStartsWithAMessage) {
    FilterRun filter;
    // Started without FilterRun's PPD, as the missing arguments alone must bring the usage line.
    // The texts in this test are compared whole, so another line of output fails it.
    ProgramResult r = qvtest::RunProgram({kCupsFilter, "7", "alice"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Usage: rastertoquorvel job-id user title copies options [file]\n");

    RunOptions noPpd;
    // No value means that the variable is taken out of the filter's environment, so a PPD set
    // where the tests run can't hide the error.
    noPpd.env = {{"PPD", std::nullopt}};
    r = qvtest::RunProgram({kCupsFilter, "7", "alice", "t", "1", ""}, noPpd);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: Cannot read the queue's PPD (PPD is not set)\n");

    // The PPD is in place again, which leaves the missing file as the only thing to complain
    // about.
    r = filter.Run(filter.dir.File("missing"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: Cannot open the print file " + filter.dir.File("missing") + "\n");
}

}  // namespace
}  // namespace cupstest
