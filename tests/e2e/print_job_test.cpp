// Real documents, rendered by Ghostscript, printed by rasterfilter and read back by libcups: every
// pixel the printer receives is compared with the page that went in.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

// Selects the margin lines in ExpectedHeader: all 0 for borderless, all 300 for normal, and for
// envelopes 1200 at top and bottom with 300 at the sides.
enum class Margins { kNormal, kBorderless, kEnvelope };
// The stored sample must render to two pages, the document from WriteMultiPageDocument to four;
// the test asserts this before it looks up source pages.
enum class Document { kTestPage, kMultiPage };

// One page that the printer should receive, listed in printing order. Copies appear as repeats and
// skipped pages are left out: source pages 1, 1, 2, 2 are two uncollated copies of a two-page
// document.
struct Print {
    int sourcePage;  // 1-based page of the document
    bool rotated;    // turned by 180 degrees
};

// One test case: what the filter is run with, and what the job must then contain. Both sizes
// describe the same paper, in 300 dpi pixels and in whole points: 2480 pixels are 2480 * 72 / 300
// = 595.2 points, listed as 595.
struct Variant {
    const char* name;
    Document document;
    const char* settings;  // lines after the stored settings
    unsigned width;        // raster size of the paper
    unsigned height;
    unsigned paperWidth;  // points
    unsigned paperHeight;
    // Changes three expectations together: one byte a pixel in place of three, grey reference
    // pixels, and RENDERMODE=GRAYSCALE in the header.
    bool grey;
    const char* password;  // null: not set
    // The length of this list is also the number of pages expected in the job.
    std::vector<Print> prints;
    // Expected PJL header lines.
    const char* paperKeyword;
    Margins margins;
    // Expected in the PJL header only; the raster page headers must say 0 even when this is true.
    bool duplex;
    const char* mediaKeyword;
    // Blanks are removed before the comparison, so the groups can be spaced freely here.
    const char* log;
};

// GoogleTest finds this function through the namespace of Variant and uses it to show a parameter
// in its messages; otherwise it would print the bytes of the struct.
void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.name;
}

// The job-setting logs are written out by hand, fields separated by blanks for reading:
// identification, media, quality, paper, colour, duplex, source.
const std::vector<Variant>& Variants() {
    // clang-format off
    static const std::vector<Variant> variants = {
        {"Colour", Document::kTestPage, "",
         2480, 3508, 595, 842, false, nullptr, {{1, false}, {2, false}},
         "A4", Margins::kNormal, false, "REGULAR", "I000403611 00000001 0002 0009 0002 0000 0007"},
        {"Mono", Document::kTestPage, "QVMonoColor=Mono\n",
         2480, 3508, 595, 842, true, "4711", {{1, false}, {2, false}},
         "A4", Margins::kNormal, false, "REGULAR", "I000403611 00000001 0002 0009 0001 0000 0007"},
        {"TwoUncollatedCopies", Document::kTestPage, "Copies=2\nCollate=OFF\n",
         2480, 3508, 595, 842, false, nullptr, {{1, false}, {1, false}, {2, false}, {2, false}},
         "A4", Margins::kNormal, false, "REGULAR", "I000403611 00000001 0002 0009 0002 0000 0007"},
        {"LongEdgeDuplex", Document::kTestPage, "QVDuplex=DuplexNoTumble\n",
         2480, 3508, 595, 842, false, nullptr, {{1, false}, {2, true}},
         "A4", Margins::kNormal, true, "REGULAR", "I000403611 00000001 0002 0009 0002 0100 0007"},
        {"WhitePagePrinted", Document::kMultiPage, "PageSize=A5\n",
         1748, 2480, 420, 595, false, nullptr, {{1, false}, {2, false}, {3, false}, {4, false}},
         "A5", Margins::kNormal, false, "REGULAR", "I000403611 00000001 0002 000B 0002 0000 0007"},
        {"BlankPageSkipped", Document::kMultiPage, "PageSize=A5\nQVSkipBlank=ON\n",
         1748, 2480, 420, 595, false, nullptr, {{1, false}, {3, false}, {4, false}},
         "A5", Margins::kNormal, false, "REGULAR", "I000403611 00000001 0002 000B 0002 0000 0007"},
        // The dropped page takes no side of the sheet: page 3 becomes the first back side.
        {"BlankPageSkippedInDuplex", Document::kMultiPage,
         "PageSize=A5\nQVSkipBlank=ON\nQVDuplex=DuplexNoTumble\nQVMonoColor=Mono\n",
         1748, 2480, 420, 595, true, nullptr, {{1, false}, {3, true}, {4, false}},
         "A5", Margins::kNormal, true, "REGULAR", "I000403611 00000001 0002 000B 0001 0100 0007"},
        {"Borderless", Document::kTestPage, "PageSize=QvA6_B\nMediaType=Glossy\n",
         1240, 1748, 298, 420, false, nullptr, {{1, false}, {2, false}},
         "A6", Margins::kBorderless, false, "GLOSSY", "I000403611 00000107 0002 0114 0002 0000 0007"},
        // Envelope MAX is always turned by 180 degrees.
        {"EnvChou3", Document::kTestPage, "PageSize=EnvChou3\nMediaType=Env\n",
         1417, 2776, 340, 666, false, nullptr, {{1, true}, {2, true}},
         "JENVCHOU3", Margins::kEnvelope, false, "ENVELOPES",
         "I000403611 00000006 0002 0049 0002 0000 0007"},
    };
    // clang-format on
    return variants;
}

std::string WithoutBlanks(std::string text) {
    std::erase(text, ' ');
    return text;
}

// Title and owner go to the filter as TITLE and OWNER and must return in the header, each on two
// lines; the title is expected in the footer as well.
constexpr char kTitle[] = "e2e document";
constexpr char kOwner[] = "tester";

// Writes out the full header that the job must start with. The test compares it as a single
// string, so the order of the lines, their blanks and their newlines all count, including the
// blank that ends the first PJL line.
std::string ExpectedHeader(const Variant& v) {
    std::string h = "\x1b%-12345X@PJL \n";
    // Password "4711" gives HOLD=STORE, HOLDTYPE=PRIVATE and HOLDKEY=4711; a null password gives
    // the single line HOLD=OFF.
    if (v.password != nullptr) {
        h += "@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=";
        h += v.password;
        h += "\n";
    } else {
        h += "@PJL SET HOLD=OFF\n";
    }
    h += std::string("@PJL SET USERNAME=\"") + kOwner + "\"\n";
    h += std::string("@PJL SET JOBNAME=\"") + kTitle + "\"\n";
    h += std::string("@PJL SET LOGINUSER=\"") + kOwner + "\"\n";
    h += std::string("@PJL JOB NAME=\"") + kTitle + "\"\n";
    h += "@PJL SET STRINGCODESET=UTF8\n";
    h += std::string("@PJL SET PAPER=") + v.paperKeyword + "\n";
    switch (v.margins) {
        case Margins::kBorderless:
            // The bottom margin comes last here but second in the other two cases. Don't align
            // them, since the comparison depends on the order.
            h += "@PJL SET BORDERLESS=ON\n@PJL SET JTTOPMARGIN=0\n@PJL SET JTLEFTMARGIN=0\n"
                 "@PJL SET JTRIGHTMARGIN=0\n@PJL SET JTBOTMARGIN=0\n";
            break;
        case Margins::kEnvelope:
            h += "@PJL SET BORDERLESS=OFF\n@PJL SET JTTOPMARGIN=1200\n@PJL SET JTBOTMARGIN=1200\n"
                 "@PJL SET JTLEFTMARGIN=300\n@PJL SET JTRIGHTMARGIN=300\n";
            break;
        case Margins::kNormal:
            h += "@PJL SET BORDERLESS=OFF\n@PJL SET JTTOPMARGIN=300\n@PJL SET JTBOTMARGIN=300\n"
                 "@PJL SET JTLEFTMARGIN=300\n@PJL SET JTRIGHTMARGIN=300\n";
            break;
    }
    h += v.grey ? "@PJL SET RENDERMODE=GRAYSCALE\n" : "@PJL SET RENDERMODE=COLOR\n";
    // No variant's settings lines touch the print quality, so the value is fixed; a variant that
    // changes it would need a field of its own.
    h += "@PJL SET PRINTQUALITY=NORMAL\n";
    h += v.duplex ? "@PJL SET DUPLEX=ON\n" : "@PJL SET DUPLEX=OFF\n";
    h += std::string("@PJL SET MEDIATYPE=") + v.mediaKeyword + "\n";
    h += "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=AUTO\n";
    h += "@PJL JOBSETTINGLOG DRIVER=" + WithoutBlanks(v.log) + "\n";
    h += "@PJL SET FIDELITY=TRUE\n@PJL ENTER LANGUAGE=PWGRASTER\n";
    return h;
}

class PrintJob : public testing::TestWithParam<Variant> {};

// Takes a document through the whole chain: Ghostscript draws it as PPM, the filter makes a job
// from that, and the job is split and its raster decoded. The reference pages come from the same
// PPM file that the filter reads, so the comparison does not depend on how Ghostscript draws.
// Steps that later ones build on use ASSERT; the header fields and pixels use EXPECT, so that one
// run can report several differences.
TEST_P(PrintJob, PrinterReceivesEveryPixelOfTheDocument) {
    const Variant& v = GetParam();
    ASSERT_FALSE(Ghostscript().empty())
        << "Ghostscript (gs) is required by the end-to-end tests; install the ghostscript package";

    TempDir dir;
    std::string document =
        v.document == Document::kTestPage ? kTestPage : WriteMultiPageDocument(dir);
    std::string ppm = dir.File("pages.ppm");
    std::string problem;
    ASSERT_TRUE(Render(document, v.width, v.height, ppm, &problem)) << problem;
    std::vector<Page> input;
    ASSERT_TRUE(ReadPpmPages(ReadFile(ppm), &input, &problem)) << problem;
    // Guards the lookup by sourcePage further down, which has no range check of its own.
    ASSERT_EQ(input.size(), v.document == Document::kTestPage ? 2u : 4u);

    // The combined settings go into the scratch folder, so the stored model file stays as it is
    // for the other variants.
    WriteFile(dir.File("qvpw5100rc"), SettingsWith(v.settings));
    RunOptions options;
    options.stdoutPath = dir.File("job");
    // A variant without a password passes std::nullopt and not an empty string, which keeps "not
    // set" apart from "set to nothing".
    options.env = {
        {"TITLE", kTitle},
        {"OWNER", kOwner},
        {"PASSWORD", v.password != nullptr ? std::optional<std::string>(v.password) : std::nullopt},
        {"TMPDIR", dir.path()}};
    ProgramResult r = RunProgram(
        {kFilter, "-pi", kModelData + "/paperinfij2", "-rc", dir.File("qvpw5100rc"), ppm}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    // Exit status 0 alone is not enough; the filter must also have reported this state on stderr.
    EXPECT_NE(r.err.find("INFO: The printer is ready to print.\n"), std::string::npos) << r.err;

    std::string job = ReadFile(dir.File("job"));
    JobParts parts;
    ASSERT_TRUE(SplitJob(job, FooterWithTitle(kTitle), &parts, &problem)) << problem;
    EXPECT_EQ(parts.header, ExpectedHeader(v));

    std::vector<PwgPageHeader> headers;
    std::vector<Page> printed;
    ASSERT_TRUE(DecodePwg(parts.raster, &headers, &printed, &problem)) << problem;
    // Must stop the test on a mismatch, because the loop uses the index of v.prints for the
    // printed pages too.
    ASSERT_EQ(printed.size(), v.prints.size());
    for (std::size_t i = 0; i < v.prints.size(); ++i) {
        SCOPED_TRACE("printed page " + std::to_string(i + 1));
        const PwgPageHeader& h = headers[i];
        EXPECT_EQ(h.width, v.width);
        EXPECT_EQ(h.height, v.height);
        EXPECT_EQ(h.bitsPerColor, 8u);
        EXPECT_EQ(h.bitsPerPixel, v.grey ? 8u : 24u);
        // At 2480 pixels a line that is 2480 bytes in grey and 7440 in colour, with no padding at
        // the end of the line.
        EXPECT_EQ(h.bytesPerLine, v.grey ? v.width : v.width * 3);
        EXPECT_EQ(h.colorSpace, v.grey ? 18u : 19u);
        EXPECT_EQ(h.numColors, v.grey ? 1u : 3u);
        EXPECT_EQ(h.pageSize[0], v.paperWidth);
        EXPECT_EQ(h.pageSize[1], v.paperHeight);
        EXPECT_EQ(h.resolution[0], 300u);
        EXPECT_EQ(h.resolution[1], 300u);
        // Both fields are 0 for duplex and copy variants as well: duplex is expected as a PJL
        // line, and copies as repeated pages in the raster.
        EXPECT_EQ(h.duplex, 0u);
        EXPECT_EQ(h.numCopies, 0u);
        const Print& p = v.prints[i];
        // sourcePage counts from 1, input from 0. In BlankPageSkippedInDuplex the second printed
        // page has source page 3, so it is compared with input[2], turned by 180 degrees and
        // converted to grey.
        Page expected = ExpectedPage(input[p.sourcePage - 1], p.rotated, v.grey);
        // An empty string stands for equal pages; any other text shows up in the failure message.
        EXPECT_EQ(ComparePages(expected, printed[i]), "")
            << "source page " << p.sourcePage << (p.rotated ? ", rotated" : "");
    }
}

// The variant's name becomes the last part of the test name, as in
// Variants/PrintJob.PrinterReceivesEveryPixelOfTheDocument/Mono. GoogleTest therefore needs names
// that are unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Variants, PrintJob, testing::ValuesIn(Variants()),
                         [](const testing::TestParamInfo<Variant>& info) {
                             return std::string(info.param.name);
                         });

// The reference grey conversion itself, on colours whose grey values are known.
TEST(GreyReference, KnownColours) {
    struct Case {
        std::uint8_t r, g, b, grey;
    };
    // White must give 254, not 255, and the other two neutral greys also come out one lower, while
    // black stays 0. The values for pure red, green and blue add up to that of white: 76 + 150 +
    // 28 = 254.
    const Case cases[] = {
        {255, 255, 255, 254}, {128, 128, 128, 127}, {100, 100, 100, 99}, {255, 0, 0, 76},
        {0, 255, 0, 150},     {0, 0, 255, 28},      {10, 20, 30, 18},    {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The casts make the message show numbers; a std::uint8_t would be printed as a character.
        EXPECT_EQ(GreyOf(c.r, c.g, c.b), c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

// The test documents must really hold what the variants rely on: a white page among others.
TEST(TestDocuments, MultiPageDocumentHasOneWhitePage) {
    ASSERT_FALSE(Ghostscript().empty()) << "Ghostscript (gs) is required";
    TempDir dir;
    std::string ppm = dir.File("pages.ppm");
    std::string problem;
    // The raster size of the A5 variants, which are the ones that use this document.
    ASSERT_TRUE(Render(WriteMultiPageDocument(dir), 1748, 2480, ppm, &problem)) << problem;
    std::vector<Page> pages;
    ASSERT_TRUE(ReadPpmPages(ReadFile(ppm), &pages, &problem)) << problem;
    ASSERT_EQ(pages.size(), 4u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // One byte other than 0xFF anywhere on the page is enough to make it not white.
        bool white = std::all_of(pages[i].pixels.begin(), pages[i].pixels.end(),
                                 [](std::uint8_t b) { return b == 0xFF; });
        // Index 1 is page 2. The other pages must have some colour too, or the page lists of the
        // blank-skipping variants would no longer hold.
        EXPECT_EQ(white, i == 1) << "page " << i + 1;
    }
}

}  // namespace
}  // namespace e2e
