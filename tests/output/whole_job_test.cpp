// Whole jobs through the rasterfilter program, byte for byte. The expected job is put together
// from the PJL text written out here, page headers laid out field by field, and page bodies
// encoded by libcups (from the turned raster for turned sides).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/output/cups_encoder.h"
#include "tests/output/test_pages.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/ppm_page.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_dir.h"

namespace {

// The hex escape ends at the percent sign, which is no hex digit, so the string is one ESC byte
// and eight characters. It opens the PJL header and appears twice at a job's end.
const std::string kUel = "\x1B%-12345X";

using qvtest::ProgramResult;

// A page of the job as the printer receives it.
struct PrintedPage {
    // Not owned: the page must outlive the Job call that reads it.
    const RgbPage* raster;
    // A turned side is rotated by 180 degrees before encoding; its page header stays the same, as
    // a half turn keeps width and height.
    bool turned;
};

// One table feeds both sides of the comparison: SetUp writes it into the paper files, and Job
// takes the expected page header and raster size from it. A test's pages must therefore have the
// raster size of its paper.
struct PaperSize {
    const char* name;
    unsigned width;       // raster pixels
    unsigned height;      // raster lines
    unsigned pointsWide;  // paper
    unsigned pointsHigh;
};

// Small rasters keep the jobs short; the filter takes the raster size from the paper files.
constexpr PaperSize kPapers[] = {
    {"A4", 40, 30, 595, 842},
    {"QvA4_B", 40, 30, 595, 842},
    {"Letter", 41, 29, 612, 792},
    {"EnvChou3", 28, 52, 340, 666},
    // Pages of megabytes, which the filter cannot take in one read.
    {"A3", 200, 3000, 842, 1191},
};

// An unknown name gives the first entry, A4, without an error, so a new paper has to be added to
// kPapers before a test names it.
const PaperSize& Paper(const std::string& name) {
    for (const PaperSize& paper : kPapers) {
        if (name == paper.name) {
            return paper;
        }
    }
    return kPapers[0];
}

void Append(std::vector<std::uint8_t>& bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

void Append(std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// Each test writes the settings and the input pages, runs the program as a child process, and
// compares its output with what Job builds. SetUp has written the paper files by then. GoogleTest
// makes a new fixture for each test, so settings and pages are not carried over from one to the
// next.
class WholeJobTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string info = "test-paper-info raster-at-300dpi small-pages for-tests\n";
        std::string area = "# left bottom right top\n";
        std::string dimension = "# width height\n";
        for (const PaperSize& paper : kPapers) {
            info += std::string(paper.name) + ":  " + std::to_string(paper.width) + " " +
                    std::to_string(paper.height) + "\n";
            // A margin of 18 points on each side: the A4 line is 18 18 577 824, from 595 - 18 and
            // 842 - 18. It is the same for each paper, while the tests expect JT margins of 300,
            // 1200 or 0, so those do not follow from this file alone.
            area += std::string(paper.name) + ":\t18\t18\t" +
                    std::to_string(paper.pointsWide - 18) + "\t" +
                    std::to_string(paper.pointsHigh - 18) + "\n";
            dimension += std::string(paper.name) + ":\t" + std::to_string(paper.pointsWide) + "\t" +
                         std::to_string(paper.pointsHigh) + "\n";
        }
        dir_.WriteFile("paperinfij2", info);
        dir_.WriteFile("ImagingArea", area);
        dir_.WriteFile("PaperDimension", dimension);
    }

    // The settings file: every parameter, the given ones changed.
    void WriteSettings(const qvtest::SettingChanges& changed) const {
        dir_.WriteFile("qvtestrc", qvtest::SettingsText("pw5100", changed));
    }

    void WriteInput(const std::vector<const RgbPage*>& pages) const {
        std::string stream;
        for (const RgbPage* page : pages) {
            stream +=
                qvtest::PpmHeader(static_cast<int>(page->width), static_cast<int>(page->height));
            stream.append(page->pixels.begin(), page->pixels.end());
        }
        dir_.WriteFile("pages.ppm", stream);
    }

    // Runs the filter on the files; the given variables are set over the test's own, and
    // outputPath, when given, receives standard output instead of the result.
    ProgramResult Run(const qvtest::EnvChanges& environment,
                      const std::string& outputPath = "") const {
        qvtest::RunOptions options;
        // TITLE, OWNER and PASSWORD add lines to the PJL header, so values from the shell that
        // starts the tests must not reach the filter; an empty optional stands for no value.
        options.env = {{"TITLE", std::nullopt},
                       {"OWNER", std::nullopt},
                       {"PASSWORD", std::nullopt},
                       {"TMPDIR", dir_.path()}};
        options.env.insert(options.env.end(), environment.begin(), environment.end());
        options.stdoutPath = outputPath;
        return qvtest::RunProgram({QV_RASTERFILTER_PATH, "-pi", dir_.File("paperinfij2"), "-rc",
                                   dir_.File("qvtestrc"), dir_.File("pages.ppm")},
                                  options);
    }

    // PJL header, then header and body of every printed page, then the footer.
    static std::vector<std::uint8_t> Job(const std::string& pjlHeader, const std::string& paperName,
                                         bool colour, const std::vector<PrintedPage>& pages,
                                         const std::string& footer) {
        const PaperSize& paper = Paper(paperName);
        std::vector<std::uint8_t> job;
        Append(job, pjlHeader);
        for (const PrintedPage& page : pages) {
            Append(job, LiteralPageHeader(paper.pointsWide, paper.pointsHigh, paper.width,
                                          paper.height, colour));
            const unsigned bytes = colour ? 3 : 1;
            std::vector<std::uint8_t> raster =
                colour ? page.raster->pixels : GrayRaster(*page.raster);
            if (page.turned) {
                // Turning must come before encoding: the encoded runs and repeated lines follow
                // the order of the pixels.
                raster = TurnedRaster(raster, paper.width, paper.height, bytes);
            }
            const CupsPage cups = CupsEncodePage(raster, paper.width, paper.height, bytes);
            // EXPECT, as a function that returns a value cannot use ASSERT. A failed encoding
            // marks the test as failed, and the job is still put together.
            EXPECT_TRUE(cups.encoded);
            Append(job, cups.body);
        }
        Append(job, footer);
        return job;
    }

    static void ExpectJob(const ProgramResult& run, const std::vector<std::uint8_t>& expected) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "INFO: The printer is ready to print.\n");
        // Compared as unsigned bytes, since a plain char above 0x7F can be negative and would then
        // never equal the expected value.
        const std::vector<std::uint8_t> output(run.out.begin(), run.out.end());
        // Equal sizes are required before the loop, which indexes output with the range of
        // expected. ASSERT leaves only this function; the calling test goes on.
        ASSERT_EQ(output.size(), expected.size());
        std::size_t at = 0;
        while (at < expected.size() && output[at] == expected[at]) {
            ++at;
        }
        EXPECT_EQ(at, expected.size()) << "first difference at byte " << at;
    }

    qvtest::TempDir dir_;
};

// With no title, owner or password the PJL header has HOLD=OFF and no name lines, and the footer
// is two exit sequences with nothing between them. The second page follows the first without a new
// PJL header.
TEST_F(WholeJobTest, ColourA4WithoutEnvironment) {
    WriteSettings({});
    const RgbPage first = RunsPage(40, 30, 11);
    const RgbPage second = NoisePage(40, 30, 12);
    WriteInput({&first, &second});
    // RaS2 has no line end: the first page header starts right after it. The DRIVER value differs
    // from test to test with the settings, so a changed setting can need a new value here besides
    // its own PJL line.
    const std::string header = kUel +
                               "@PJL \n"
                               "@PJL SET HOLD=OFF\n"
                               "@PJL SET STRINGCODESET=UTF8\n"
                               "@PJL SET PAPER=A4\n"
                               "@PJL SET BORDERLESS=OFF\n"
                               "@PJL SET JTTOPMARGIN=300\n"
                               "@PJL SET JTBOTMARGIN=300\n"
                               "@PJL SET JTLEFTMARGIN=300\n"
                               "@PJL SET JTRIGHTMARGIN=300\n"
                               "@PJL SET RENDERMODE=COLOR\n"
                               "@PJL SET PRINTQUALITY=NORMAL\n"
                               "@PJL SET DUPLEX=OFF\n"
                               "@PJL SET MEDIATYPE=REGULAR\n"
                               "@PJL SET MANUALFEED=OFF\n"
                               "@PJL SET SOURCETRAY=AUTO\n"
                               "@PJL JOBSETTINGLOG DRIVER=I0004036110000000100020009000200000007\n"
                               "@PJL SET FIDELITY=TRUE\n"
                               "@PJL ENTER LANGUAGE=PWGRASTER\n"
                               "RaS2";
    ExpectJob(Run({}), Job(header, "A4", true, {{&first, false}, {&second, false}}, kUel + kUel));
}

// PASSWORD turns HOLD=OFF into a stored private job with that key, OWNER fills USERNAME and
// LOGINUSER, and TITLE fills JOBNAME and JOB NAME.
TEST_F(WholeJobTest, EnvironmentGivesHoldAndNames) {
    WriteSettings({{"PageSize", "Letter"},
                   {"QVResolution", "Fine"},
                   {"MediaType", "Thick"},
                   {"InputSlot", "Tray3"}});
    const RgbPage page = TwoColourPage(41, 29, 13);
    WriteInput({&page});
    const std::string header = kUel +
                               "@PJL \n"
                               "@PJL SET HOLD=STORE\n"
                               "@PJL SET HOLDTYPE=PRIVATE\n"
                               "@PJL SET HOLDKEY=1234\n"
                               "@PJL SET USERNAME=\"carol\"\n"
                               "@PJL SET JOBNAME=\"Quarterly numbers\"\n"
                               "@PJL SET LOGINUSER=\"carol\"\n"
                               "@PJL JOB NAME=\"Quarterly numbers\"\n"
                               "@PJL SET STRINGCODESET=UTF8\n"
                               "@PJL SET PAPER=LETTER\n"
                               "@PJL SET BORDERLESS=OFF\n"
                               "@PJL SET JTTOPMARGIN=300\n"
                               "@PJL SET JTBOTMARGIN=300\n"
                               "@PJL SET JTLEFTMARGIN=300\n"
                               "@PJL SET JTRIGHTMARGIN=300\n"
                               "@PJL SET RENDERMODE=COLOR\n"
                               "@PJL SET PRINTQUALITY=HIGH\n"
                               "@PJL SET DUPLEX=OFF\n"
                               "@PJL SET MEDIATYPE=THICK\n"
                               "@PJL SET MANUALFEED=OFF\n"
                               "@PJL SET SOURCETRAY=TRAY3\n"
                               "@PJL JOBSETTINGLOG DRIVER=I0004036110000000100030001000200000100\n"
                               "@PJL SET FIDELITY=TRUE\n"
                               "@PJL ENTER LANGUAGE=PWGRASTER\n"
                               "RaS2";
    // A title puts an EOJ line between the two exit sequences. That line ends in CR LF, while the
    // lines of the header end in LF alone.
    const std::string footer = kUel + "@PJL EOJ NAME=\"Quarterly numbers\"\r\n" + kUel;
    // The quotes and the line end inside TITLE must vanish: the names above are quoted PJL values
    // on one line, so either character would break them.
    ExpectJob(Run({{"TITLE", "Quarterly \"numbers\"\n"}, {"OWNER", "carol"}, {"PASSWORD", "1234"}}),
              Job(header, "Letter", true, {{&page, false}}, footer));
}

TEST_F(WholeJobTest, BorderlessGlossyA4) {
    WriteSettings({{"PageSize", "QvA4_B"},
                   {"MediaType", "Glossy"},
                   {"QVResolution", "Fine"},
                   {"QVMonoColor", "FullColor"}});
    const RgbPage page = RunsPage(40, 30, 14);
    WriteInput({&page});
    // The paper is sent as A4 with BORDERLESS=ON. Its four zero margins come in another order than
    // in the other tests: top, left, right, bottom instead of top, bottom, left, right. The
    // comparison is byte for byte, so the order counts.
    const std::string header = kUel +
                               "@PJL \n"
                               "@PJL SET HOLD=OFF\n"
                               "@PJL SET STRINGCODESET=UTF8\n"
                               "@PJL SET PAPER=A4\n"
                               "@PJL SET BORDERLESS=ON\n"
                               "@PJL SET JTTOPMARGIN=0\n"
                               "@PJL SET JTLEFTMARGIN=0\n"
                               "@PJL SET JTRIGHTMARGIN=0\n"
                               "@PJL SET JTBOTMARGIN=0\n"
                               "@PJL SET RENDERMODE=COLOR\n"
                               "@PJL SET PRINTQUALITY=HIGH\n"
                               "@PJL SET DUPLEX=OFF\n"
                               "@PJL SET MEDIATYPE=GLOSSY\n"
                               "@PJL SET MANUALFEED=OFF\n"
                               "@PJL SET SOURCETRAY=AUTO\n"
                               "@PJL JOBSETTINGLOG DRIVER=I0004036110000010700030112000200000007\n"
                               "@PJL SET FIDELITY=TRUE\n"
                               "@PJL ENTER LANGUAGE=PWGRASTER\n"
                               "RaS2";
    ExpectJob(Run({}), Job(header, "QvA4_B", true, {{&page, false}}, kUel + kUel));
}

// Both sides are turned although DUPLEX is OFF, so here the turn belongs to the envelope job and
// not to being a back side.
TEST_F(WholeJobTest, EnvelopeIsTurnedOnEverySide) {
    WriteSettings({{"PageSize", "EnvChou3"}, {"MediaType", "Env"}, {"InputSlot", "MPTray"}});
    const RgbPage first = RunsPage(28, 52, 15);
    // The heights add up to the 52 lines of EnvChou3. In the turned body the blocks come out as 9,
    // 40 and 3 lines, each with its pixels reversed.
    const RgbPage second = LineBlocksPage(28, {3, 40, 9}, 16);
    WriteInput({&first, &second});
    const std::string header = kUel +
                               "@PJL \n"
                               "@PJL SET HOLD=OFF\n"
                               "@PJL SET STRINGCODESET=UTF8\n"
                               "@PJL SET PAPER=JENVCHOU3\n"
                               "@PJL SET BORDERLESS=OFF\n"
                               "@PJL SET JTTOPMARGIN=1200\n"
                               "@PJL SET JTBOTMARGIN=1200\n"
                               "@PJL SET JTLEFTMARGIN=300\n"
                               "@PJL SET JTRIGHTMARGIN=300\n"
                               "@PJL SET RENDERMODE=COLOR\n"
                               "@PJL SET PRINTQUALITY=NORMAL\n"
                               "@PJL SET DUPLEX=OFF\n"
                               "@PJL SET MEDIATYPE=ENVELOPES\n"
                               "@PJL SET MANUALFEED=OFF\n"
                               "@PJL SET SOURCETRAY=MPTRAY\n"
                               "@PJL JOBSETTINGLOG DRIVER=I0004036110000000600020049000200000102\n"
                               "@PJL SET FIDELITY=TRUE\n"
                               "@PJL ENTER LANGUAGE=PWGRASTER\n"
                               "RaS2";
    ExpectJob(Run({}),
              Job(header, "EnvChou3", true, {{&first, true}, {&second, true}}, kUel + kUel));
}

// Manual feed replaces the tray: MANUALFEED=ON is sent and the SOURCETRAY line is left out. Mono
// gives GRAYSCALE and page bodies of one byte per pixel, though the input pages are RGB.
TEST_F(WholeJobTest, ManualFeedMonoDraft) {
    WriteSettings({{"InputSlot", "Manual"},
                   {"QVMonoColor", "Mono"},
                   {"QVResolution", "Draft"},
                   {"MediaType", "Recycled"}});
    const RgbPage first = NoisePage(40, 30, 17);
    const RgbPage second = RunsPage(40, 30, 18);
    WriteInput({&first, &second});
    const std::string header = kUel +
                               "@PJL \n"
                               "@PJL SET HOLD=OFF\n"
                               "@PJL SET STRINGCODESET=UTF8\n"
                               "@PJL SET PAPER=A4\n"
                               "@PJL SET BORDERLESS=OFF\n"
                               "@PJL SET JTTOPMARGIN=300\n"
                               "@PJL SET JTBOTMARGIN=300\n"
                               "@PJL SET JTLEFTMARGIN=300\n"
                               "@PJL SET JTRIGHTMARGIN=300\n"
                               "@PJL SET RENDERMODE=GRAYSCALE\n"
                               "@PJL SET PRINTQUALITY=DRAFT\n"
                               "@PJL SET DUPLEX=OFF\n"
                               "@PJL SET MEDIATYPE=RECYCLED\n"
                               "@PJL SET MANUALFEED=ON\n"
                               "@PJL JOBSETTINGLOG DRIVER=I0004036110000000900010009000100000004\n"
                               "@PJL SET FIDELITY=TRUE\n"
                               "@PJL ENTER LANGUAGE=PWGRASTER\n"
                               "RaS2";
    ExpectJob(Run({}), Job(header, "A4", false, {{&first, false}, {&second, false}}, kUel + kUel));
}

TEST_F(WholeJobTest, LongEdgeDuplexSkipsABlankPage) {
    // The white page is dropped and takes no side: the page after it is the back side.
    WriteSettings(
        {{"QVDuplex", "DuplexNoTumble"}, {"QVSkipBlank", "ON"}, {"QVMonoColor", "FullColor"}});
    const RgbPage first = RunsPage(40, 30, 19);
    const RgbPage white = PlainPage(40, 30, 0xFF, 0xFF, 0xFF);
    const RgbPage third = NoisePage(40, 30, 20);
    const RgbPage fourth = TwoColourPage(40, 30, 21);
    WriteInput({&first, &white, &third, &fourth});
    const std::string header = kUel +
                               "@PJL \n"
                               "@PJL SET HOLD=OFF\n"
                               "@PJL SET STRINGCODESET=UTF8\n"
                               "@PJL SET PAPER=A4\n"
                               "@PJL SET BORDERLESS=OFF\n"
                               "@PJL SET JTTOPMARGIN=300\n"
                               "@PJL SET JTBOTMARGIN=300\n"
                               "@PJL SET JTLEFTMARGIN=300\n"
                               "@PJL SET JTRIGHTMARGIN=300\n"
                               "@PJL SET RENDERMODE=COLOR\n"
                               "@PJL SET PRINTQUALITY=NORMAL\n"
                               "@PJL SET DUPLEX=ON\n"
                               "@PJL SET MEDIATYPE=REGULAR\n"
                               "@PJL SET MANUALFEED=OFF\n"
                               "@PJL SET SOURCETRAY=AUTO\n"
                               "@PJL JOBSETTINGLOG DRIVER=I0004036110000000100020009000201000007\n"
                               "@PJL SET FIDELITY=TRUE\n"
                               "@PJL ENTER LANGUAGE=PWGRASTER\n"
                               "RaS2";
    // The third page is the back of the first sheet and turned. Had the white page taken that
    // side, the third would be an upright front and the fourth a turned back. The fourth stands
    // alone on its sheet: no blank back side is added after it.
    ExpectJob(Run({}), Job(header, "A4", true, {{&first, false}, {&third, true}, {&fourth, false}},
                           kUel + kUel));
}

// Each page is repeated before the next one starts, and each copy counts as a side, so the two
// copies of a page share one sheet, the second turned. The PJL header has no copy count; the
// repeats are in the data.
TEST_F(WholeJobTest, UncollatedCopiesTakeTheirOwnSides) {
    WriteSettings({{"Copies", "2"}, {"QVDuplex", "DuplexNoTumble"}, {"QVMonoColor", "Mono"}});
    const RgbPage first = RunsPage(40, 30, 22);
    const RgbPage second = NoisePage(40, 30, 23);
    WriteInput({&first, &second});
    // TITLE without OWNER gives the two job name lines but no USERNAME or LOGINUSER.
    const std::string header = kUel +
                               "@PJL \n"
                               "@PJL SET HOLD=OFF\n"
                               "@PJL SET JOBNAME=\"two copies\"\n"
                               "@PJL JOB NAME=\"two copies\"\n"
                               "@PJL SET STRINGCODESET=UTF8\n"
                               "@PJL SET PAPER=A4\n"
                               "@PJL SET BORDERLESS=OFF\n"
                               "@PJL SET JTTOPMARGIN=300\n"
                               "@PJL SET JTBOTMARGIN=300\n"
                               "@PJL SET JTLEFTMARGIN=300\n"
                               "@PJL SET JTRIGHTMARGIN=300\n"
                               "@PJL SET RENDERMODE=GRAYSCALE\n"
                               "@PJL SET PRINTQUALITY=NORMAL\n"
                               "@PJL SET DUPLEX=ON\n"
                               "@PJL SET MEDIATYPE=REGULAR\n"
                               "@PJL SET MANUALFEED=OFF\n"
                               "@PJL SET SOURCETRAY=AUTO\n"
                               "@PJL JOBSETTINGLOG DRIVER=I0004036110000000100020009000101000007\n"
                               "@PJL SET FIDELITY=TRUE\n"
                               "@PJL ENTER LANGUAGE=PWGRASTER\n"
                               "RaS2";
    ExpectJob(Run({{"TITLE", "two copies"}}),
              Job(header, "A4", false,
                  {{&first, false}, {&first, true}, {&second, false}, {&second, true}},
                  kUel + "@PJL EOJ NAME=\"two copies\"\r\n" + kUel));
}

// A page white down to line whiteLines, then the rest of base.
RgbPage WhiteTop(const RgbPage& base, unsigned whiteLines) {
    RgbPage page = base;
    std::fill(page.pixels.begin(), page.pixels.begin() + std::size_t{whiteLines} * page.width * 3,
              0xFF);
    return page;
}

// The job after the "RaS2" of its PJL header.
std::vector<std::uint8_t> AfterSync(const std::string& out) {
    const std::size_t sync = out.find("RaS2");
    EXPECT_NE(sync, std::string::npos);
    // Without the mark the result is empty, which keeps npos out of the iterator arithmetic; the
    // callers then stop at their size check.
    return sync == std::string::npos ? std::vector<std::uint8_t>{}
                                     : std::vector<std::uint8_t>(out.begin() + sync + 4, out.end());
}

// Runs the same five pages through four groups of settings. Each page is 200 * 3000 * 3 =
// 1,800,000 bytes. The PJL header is not compared here, only the page headers, bodies and footer.
TEST_F(WholeJobTest, LargePagesInEveryWalk) {
    const RgbPage runs = RunsPage(200, 3000, 25);
    const RgbPage white = PlainPage(200, 3000, 0xFF, 0xFF, 0xFF);
    const RgbPage whiteTop = WhiteTop(RunsPage(200, 3000, 26), 2500);
    const RgbPage noise = NoisePage(200, 3000, 27);
    // The heights add up to 3000. A repeat count covers at most 256 equal lines, so the block of
    // 1500 needs at least six records, 5 * 256 + 220, and the single line stands between two long
    // repeats.
    const RgbPage blocks = LineBlocksPage(200, {700, 1, 1500, 799}, 28);
    // The colour flag has to agree with the settings, as it selects the expected page header and
    // pixel size. The printed list is worked out by hand from the input order and the sides.
    struct LargeCase {
        const char* name;
        qvtest::SettingChanges settings;
        bool colour;
        std::vector<PrintedPage> printed;
    };
    // In the last case the white page is kept and is the first back side, so whiteTop is a front.
    // In the case before, the white page is dropped, whiteTop moves to the back, and blocks ends
    // the job on a back side.
    const std::vector<LargeCase> cases = {
        {"colour",
         {{"PageSize", "A3"}},
         true,
         {{&runs, false}, {&white, false}, {&whiteTop, false}, {&noise, false}, {&blocks, false}}},
        {"mono",
         {{"PageSize", "A3"}, {"QVMonoColor", "Mono"}},
         false,
         {{&runs, false}, {&white, false}, {&whiteTop, false}, {&noise, false}, {&blocks, false}}},
        // The white page is dropped and takes no side.
        {"long-edge duplex, blank pages dropped",
         {{"PageSize", "A3"}, {"QVDuplex", "DuplexNoTumble"}, {"QVSkipBlank", "ON"}},
         true,
         {{&runs, false}, {&whiteTop, true}, {&noise, false}, {&blocks, true}}},
        {"mono long-edge duplex",
         {{"PageSize", "A3"}, {"QVDuplex", "DuplexNoTumble"}, {"QVMonoColor", "Mono"}},
         false,
         {{&runs, false}, {&white, true}, {&whiteTop, false}, {&noise, true}, {&blocks, false}}},
    };
    WriteInput({&runs, &white, &whiteTop, &noise, &blocks});
    for (const LargeCase& c : cases) {
        WriteSettings(c.settings);
        const ProgramResult run = Run({});
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_EQ(run.err, "INFO: The printer is ready to print.\n") << c.name;
        const std::vector<std::uint8_t> expected = Job("", "A3", c.colour, c.printed, kUel + kUel);
        const std::vector<std::uint8_t> body = AfterSync(run.out);
        // A wrong size ends the whole test here, so the cases after it do not run.
        ASSERT_EQ(body.size(), expected.size()) << c.name;
        EXPECT_TRUE(body == expected) << c.name;
    }
}

// Input that ends inside the last page is no error: status 0, the normal message, and the missing
// pixels printed white on both copies.
TEST_F(WholeJobTest, LargeShortLastPageIsWhiteInEveryCopy) {
    WriteSettings({{"PageSize", "A3"}, {"Copies", "2"}, {"QVDuplex", "DuplexNoTumble"}});
    const RgbPage first = RunsPage(200, 3000, 29);
    RgbPage cut = NoisePage(200, 3000, 30);
    // The input ends in the middle of line 1234.
    const std::size_t arrived = 1234 * 600 + 100;
    std::string stream = qvtest::PpmHeader(200, 3000);
    stream.append(first.pixels.begin(), first.pixels.end());
    stream += qvtest::PpmHeader(200, 3000);
    stream.append(cut.pixels.begin(), cut.pixels.begin() + static_cast<std::ptrdiff_t>(arrived));
    dir_.WriteFile("pages.ppm", stream);
    // 740,500 bytes arrive: 1234 lines of 600 and 100 more, which is 33 pixels and the red byte of
    // the next. The other two bytes of that pixel become 0xFF too, as the fill works on bytes, not
    // pixels.
    std::fill(cut.pixels.begin() + static_cast<std::ptrdiff_t>(arrived), cut.pixels.end(), 0xFF);
    const ProgramResult run = Run({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "INFO: The printer is ready to print.\n");
    // On the turned copy the white part comes first, so its body starts with pixels that never
    // arrived.
    const std::vector<std::uint8_t> expected =
        Job("", "A3", true, {{&first, false}, {&first, true}, {&cut, false}, {&cut, true}},
            kUel + kUel);
    const std::vector<std::uint8_t> body = AfterSync(run.out);
    ASSERT_EQ(body.size(), expected.size());
    EXPECT_TRUE(body == expected);
}

// /dev/full is a Linux device on which each write fails for lack of space. The comparison of
// standard error is exact, so the usual ready message must be absent.
TEST_F(WholeJobTest, FailedWriteEndsTheJobWithStatus10) {
    WriteSettings({});
    const RgbPage page = NoisePage(40, 30, 24);
    WriteInput({&page});
    const ProgramResult run = Run({}, "/dev/full");
    EXPECT_EQ(run.status, 10);
    EXPECT_EQ(run.err, "Error: error occurred at print phase !!\n");
}

}  // namespace
