// The printer application end to end: a private server on 127.0.0.1 with its state in the test's
// folder, a printer on a file: device, its attributes against the model's data, and jobs sent
// with ipptool, decoded with libcups page by page.

#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "printer_app/model_caps.h"
#include "spool_common/media_names.h"
#include "spool_common/model_data.h"
#include "spool_common/setting_names.h"
#include "tests/e2e/e2e_support.h"
#include "tests/printer_app/app_harness.h"
#include "tests/support/files.h"
#include "tests/support/pwg_writer.h"

namespace qvapptest {
namespace {

using e2e::Page;

// Names the printer in "add", in its IPP path and in the path of its web pages.
const std::string kPrinter = "office";

// A server with one printer whose jobs land in the out folder.
class PrinterApp : public testing::Test {
  protected:
    // The steps build on one another: "add" is given to the running server, and the model's data
    // is loaded from the same root the server reads by default, so tests compare the server with
    // its own source. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        RequireProgram("ipptool");
        ASSERT_TRUE(server_.Start()) << qvtest::ReadFile(dir_.File("server.err"));
        // The device is a folder, not a file, so jobs arrive as separate files that JobOutput can
        // tell apart by id and title. Start has allowed file: devices to write there.
        const qvtest::ProgramResult add = server_.Run(
            {"add", "-d", kPrinter, "-v", "file://" + server_.outFolder(), "-m", kDriver});
        ASSERT_EQ(add.status, 0) << add.err;
        std::string error;
        ASSERT_EQ(qvspool::LoadModelData(kPrintersRoot, "pw5100", model_, error), 0) << error;
    }

    std::string Uri() const { return server_.PrinterUri(kPrinter); }

    // Sends a document with ipptool and waits for the job's end.
    JobStatus Print(const std::string& title, const std::string& format,
                    const std::string& jobAttributes, const std::string& file, int* jobId) {
        *jobId = Submit(title, format, jobAttributes, file);
        // Gives up after a minute with the last status seen, which is why tests check the state
        // before they read the output.
        return WaitForJobEnd(Uri(), *jobId, 60000);
    }

    // Sends a document with ipptool; the job's id.
    int Submit(const std::string& title, const std::string& format,
               const std::string& jobAttributes, const std::string& file) {
        return SubmitWithIpptool(dir_, Uri(), title, format, jobAttributes, file);
    }

    // The PDF has two pages, which the page and impression counts of the tests rely on. The check
    // is an EXPECT because the function returns a value, so the path comes back even when
    // Ghostscript failed.
    std::string TestPagePdf() {
        const std::string pdf = dir_.File("testpage.pdf");
        EXPECT_EQ(qvtest::RunProgram({RequireProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                      "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, e2e::kTestPage})
                      .status,
                  0);
        return pdf;
    }

    // The job the printer received, split and decoded.
    void ReadJob(const std::string& title, e2e::JobParts* parts,
                 std::vector<e2e::PwgPageHeader>* headers, std::vector<Page>* pages) {
        // Call it after the job has ended, or the file may still be incomplete. The newest job of
        // the title is read, so jobs within one test need titles of their own. A failed ASSERT
        // leaves this function but not the test; callers therefore check the number of pages
        // before they index them.
        const std::string job = qvtest::ReadFile(JobOutput(server_.outFolder(), title));
        std::string problem;
        ASSERT_TRUE(e2e::SplitJob(job, e2e::FooterWithTitle(title), parts, &problem)) << problem;
        ASSERT_TRUE(e2e::DecodePwg(parts->raster, headers, pages, &problem)) << problem;
    }

    // The order matters: server_ is built with dir_ and keeps a reference to it. Members are
    // destroyed in reverse, so the server is stopped while its folder is still there.
    qvtest::TempDir dir_;
    AppServer server_{dir_};
    qvspool::ModelData model_;
};

// The added line end keeps a value from matching a longer one: "HOLDKEY=4711" is not found in
// "HOLDKEY=47110". The start of the line is not checked.
bool HasLine(const std::string& header, const std::string& line) {
    return header.find(line + "\n") != std::string::npos;
}

// A page as the feed hands it on: cut or padded with white to the paper, grey widened to RGB.
Page FitToPaper(const Page& in, unsigned width, unsigned height) {
    Page out;
    out.width = width;
    out.height = height;
    out.channels = 3;
    // White everywhere first, so whatever the source does not reach is already padding. A page of
    // 1200 by 1700 on A4's 2480 by 3508 leaves 1280 columns at the right and 1808 rows at the
    // bottom.
    out.pixels.assign(static_cast<std::size_t>(width) * height * 3, 255);
    for (unsigned y = 0; y < std::min(height, in.height); ++y) {
        for (unsigned x = 0; x < std::min(width, in.width); ++x) {
            for (unsigned c = 0; c < 3; ++c) {
                // Source and target rows have different lengths, so each index is computed from
                // its own width and channel count. A source without three channels gives its first
                // sample to red, green and blue alike.
                out.pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    in.pixels[(static_cast<std::size_t>(y) * in.width + x) * in.channels +
                              (in.channels == 3 ? c : 0)];
            }
        }
    }
    return out;
}

// Makes a page that shows errors of place, colour and order: the values change with x, y and
// channel, and different seeds give pages that can be told apart. The result depends on nothing
// but the arguments, so a test can compare against the same page it sent.
Page Pattern(unsigned width, unsigned height, unsigned channels, unsigned seed) {
    Page page;
    page.width = width;
    page.height = height;
    page.channels = channels;
    page.pixels.resize(static_cast<std::size_t>(width) * height * channels);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            for (unsigned c = 0; c < channels; ++c) {
                // Blocks 97 pixels wide and 89 high take turns, and one band in five is full
                // white. With seed 1, x 10 and y 20 the bands are 1, 2 and 3, which gives 30, 40
                // and 50 for the three channels. With seed 2, x 100, y 3 and channel 2 the band is
                // 0 and the sample 255.
                const unsigned band = (x / 97 + y / 89 + c + seed) % 5;
                page.pixels[(static_cast<std::size_t>(y) * width + x) * channels + c] =
                    static_cast<std::uint8_t>(band == 0 ? 255 : (x * (c + 1) + y * seed) & 0xff);
            }
        }
    }
    return page;
}

std::string WritePwg(const qvtest::TempDir& dir, const std::string& name,
                     const std::vector<Page>& pages) {
    std::vector<qvtest::PwgPage> pwg;
    for (const Page& page : pages) {
        qvtest::PwgPage p;
        p.width = page.width;
        p.height = page.height;
        p.bytesPerPixel = page.channels;
        // The paper size in points for a raster of 300 dots per inch, rounded down: 2480 by 3508
        // pixels become 595 by 841.
        p.paperWidth = page.width * 72 / 300;
        p.paperHeight = page.height * 72 / 300;
        p.pixels = page.pixels;
        pwg.push_back(p);
    }
    const auto bytes = qvtest::CupsWritePwg(pwg);
    // When the writer fails the test is marked as failed and an empty file is written, so the
    // function can still return a path.
    EXPECT_TRUE(bytes.has_value());
    return dir.WriteFile(name, bytes ? std::string(bytes->begin(), bytes->end()) : "");
}

// Pages as Apple raster (URF), through libcups' own writer.
std::string WriteUrf(const qvtest::TempDir& dir, const std::string& name, const Page& page) {
    const std::string path = dir.File(name);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_WRITE_APPLE);
    cups_page_header2_t header;
    pwg_media_t media{};
    media.pwg = "custom_page";
    // libcups counts media sizes in hundredths of a millimetre, so 700 pixels at 300 dots per inch
    // become 5926 and 900 become 7620.
    media.width = static_cast<int>(page.width * 2540 / 300);
    media.length = static_cast<int>(page.height * 2540 / 300);
    cupsRasterInitPWGHeader(&header, &media, page.channels == 3 ? "srgb_8" : "sgray_8", 300, 300,
                            "one-sided", nullptr);
    // Set again after cupsRasterInitPWGHeader, which works the raster size out from the rounded
    // media size: 5926 hundredths are a little less than 700 pixels. The header must agree exactly
    // with the bytes written below, or the pages would be read out of step.
    header.cupsWidth = page.width;
    header.cupsHeight = page.height;
    header.cupsBytesPerLine = page.width * page.channels;
    // The document holds the one page that is written here.
    header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = 1;
    EXPECT_TRUE(cupsRasterWriteHeader2(raster, &header));
    EXPECT_EQ(cupsRasterWritePixels(raster, const_cast<std::uint8_t*>(page.pixels.data()),
                                    static_cast<unsigned>(page.pixels.size())),
              page.pixels.size());
    // Closing the raster stream does not close the descriptor beneath it, so both calls are
    // needed, in this order.
    cupsRasterClose(raster);
    close(fd);
    return path;
}

// Job attribute lines for ipptool. The dimensions are hundredths of a millimetre, so 21000 by
// 29700 is A4. The text ends with a line break, so tests can append further ATTR lines directly.
const char* const kA4Col = R"(  ATTR collection media-col {
    MEMBER collection media-size {
      MEMBER integer x-dimension 21000
      MEMBER integer y-dimension 29700
    }
    MEMBER keyword media-size-name iso_a4_210x297mm
    MEMBER keyword media-type labels
    MEMBER keyword media-source tray-1
  }
)";

// Compares what the server offers with the model's data where that data is at hand, and with fixed
// lists elsewhere. Lists compared as vectors must also agree in order.
TEST_F(PrinterApp, AttributesFollowTheModel) {
    const qvtest::ProgramResult drivers = server_.Run({"drivers"});
    EXPECT_NE(drivers.out.find(kDriver), std::string::npos) << drivers.out << drivers.err;
    const qvtest::ProgramResult printers = server_.Run({"printers"});
    EXPECT_NE(printers.out.find(kPrinter), std::string::npos) << printers.out << printers.err;

    qvapptest::IppPtr attrs = GetPrinterAttributes(Uri());
    ASSERT_TRUE(attrs);
    ipp_t* a = attrs.get();

    std::vector<std::string> media;
    for (const qvspool::PaperSize& paper : model_.papers) {
        const std::string name = qvspool::PwgMediaName(paper);
        // Different papers of the model can share one PWG name, and the server lists such a name
        // once. The first place is kept, because the comparison below depends on the order.
        if (std::find(media.begin(), media.end(), name) == media.end()) {
            media.push_back(name);
        }
    }
    EXPECT_EQ(Strings(a, "media-supported"), media);
    EXPECT_EQ(Strings(a, "media-default"), std::vector<std::string>{"iso_a4_210x297mm"});

    // One keyword per enabled item; trays the model lacks are not offered.
    EXPECT_EQ(Strings(a, "media-type-supported").size(), model_.Find("MediaType")->choices.size());
    // A set, because the order of the trays does not matter here.
    std::set<std::string> sources;
    for (const std::string& s : Strings(a, "media-source-supported")) {
        sources.insert(s);
    }
    EXPECT_EQ(sources,
              (std::set<std::string>{"auto", "tray-1", "tray-2", "by-pass-tray", "manual"}));
    EXPECT_EQ(Integers(a, "print-quality-supported"), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(Strings(a, "print-color-mode-supported"),
              (std::vector<std::string>{"auto", "color", "monochrome"}));
    EXPECT_EQ(
        Strings(a, "sides-supported"),
        (std::vector<std::string>{"one-sided", "two-sided-long-edge", "two-sided-short-edge"}));
    ipp_attribute_t* copies = ippFindAttribute(a, "copies-supported", IPP_TAG_RANGE);
    ASSERT_NE(copies, nullptr);
    int upper = 0;
    // ippGetRange returns the lower bound and stores the upper one, so one call checks both ends
    // of the copies range.
    EXPECT_EQ(ippGetRange(copies, 0, &upper), model_.Find("Copies")->minimum);
    EXPECT_EQ(upper, model_.Find("Copies")->maximum);
    EXPECT_EQ(Strings(a, "pwg-raster-document-type-supported"),
              (std::vector<std::string>{"sgray_8", "srgb_8"}));
    // Checks that these formats are among those offered; the server may list others as well.
    const std::vector<std::string> formats = Strings(a, "document-format-supported");
    for (const char* format : {"image/pwg-raster", "image/urf", "application/pdf",
                               "application/postscript", "image/jpeg", "image/png"}) {
        EXPECT_NE(std::find(formats.begin(), formats.end(), format), formats.end()) << format;
    }
    // Defaults from the stored settings.
    EXPECT_EQ(Strings(a, "print-color-mode-default"), std::vector<std::string>{"auto"});
    EXPECT_EQ(Strings(a, "sides-default"), std::vector<std::string>{"one-sided"});
    EXPECT_EQ(Integers(a, "print-quality-default"), std::vector<int>{4});
    EXPECT_EQ(Integers(a, "orientation-requested-default"), std::vector<int>{IPP_ORIENT_PORTRAIT});
}

// Follows one job from its IPP attributes to the printer's PJL header and pixels. The two pages
// differ in size and colour, so the padding and the widening from grey to RGB are checked along
// with the options.
TEST_F(PrinterApp, PrintsPwgRasterWithOptions) {
    // An A4 colour page at the paper's raster size and a smaller grey page, which is padded.
    const std::vector<Page> input = {Pattern(2480, 3508, 3, 1), Pattern(1200, 1700, 1, 2)};
    const std::string file = WritePwg(dir_, "pages.pwg", input);
    int jobId = 0;
    const JobStatus status = Print("pwg-job", "image/pwg-raster",
                                   std::string(kA4Col) + R"(  ATTR keyword sides two-sided-long-edge
  ATTR keyword print-color-mode color
  ATTR enum print-quality 3
  ATTR integer copies 1
  ATTR text quorvel-hold-key "4711"
)",
                                   file, &jobId);
    // The output is worth reading only for a completed job; otherwise the job's message and the
    // server's log go into the failure.
    ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message << "\n" << server_.Log();
    EXPECT_EQ(status.impressions, 2);

    e2e::JobParts parts;
    std::vector<e2e::PwgPageHeader> headers;
    std::vector<Page> pages;
    ReadJob("pwg-job", &parts, &headers, &pages);
    // Each option of the job has its counterpart here: quality 3 is DRAFT, tray-1 is TRAY1, and
    // long-edge sides switch DUPLEX on. The hold key brings a second line, HOLD=STORE. User and
    // job name come from the Print-Job request itself.
    for (const char* line :
         {"@PJL SET HOLD=STORE", "@PJL SET HOLDKEY=4711", "@PJL SET USERNAME=\"alice\"",
          "@PJL SET JOBNAME=\"pwg-job\"", "@PJL SET PAPER=A4", "@PJL SET RENDERMODE=COLOR",
          "@PJL SET PRINTQUALITY=DRAFT", "@PJL SET DUPLEX=ON", "@PJL SET MANUALFEED=OFF",
          "@PJL SET SOURCETRAY=TRAY1"}) {
        EXPECT_TRUE(HasLine(parts.header, line)) << line << "\n" << parts.header;
    }
    ASSERT_EQ(pages.size(), 2u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        EXPECT_EQ(headers[i].width, 2480u);
        EXPECT_EQ(headers[i].height, 3508u);
        // The back side of long-edge duplex is turned by the filter.
        const Page expected = e2e::ExpectedPage(FitToPaper(input[i], 2480, 3508), i == 1, false);
        EXPECT_EQ(e2e::ComparePages(expected, pages[i]), "");
    }
}

// Raster documents follow the same copies policy as the documents the application renders:
// collated copies are the whole document again, and on both sides a white page after an odd
// copy keeps the next one on a front side.
TEST_F(PrinterApp, RasterDocumentCopiesFollowTheCopiesPolicy) {
    // Three pages, an odd number, so that a two-sided copy ends on a front side and the filler
    // page comes into play. The seeds differ so that a printed page can be matched to its source.
    const std::vector<Page> input = {Pattern(600, 800, 3, 1), Pattern(600, 800, 3, 2),
                                     Pattern(600, 800, 3, 3)};
    const std::string file = WritePwg(dir_, "three.pwg", input);
    struct Case {
        const char* title;
        bool collated;
        const char* sides;
        const char* order;  // document pages 1-3 as the printer gets them, '_' a white filler
    };
    // With collated copies on both sides a filler follows page 3, and the second copy starts at
    // index 4, a front. Uncollated two-sided copies repeat whole sheets: 1 and 2, again 1 and 2,
    // then 3 with a white back, then 3. The last copy needs no filler, as nothing follows it.
    const Case cases[] = {
        {"collated-one-sided", true, "one-sided", "123123"},
        {"collated-two-sided", true, "two-sided-long-edge", "123_123"},
        {"uncollated-one-sided", false, "one-sided", "112233"},
        {"uncollated-two-sided", false, "two-sided-long-edge", "12123_3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const bool duplex = std::string(c.sides) != "one-sided";
        int jobId = 0;
        const JobStatus status =
            Print(c.title, "image/pwg-raster",
                  std::string(kA4Col) + "  ATTR integer copies 2\n  ATTR keyword sides " + c.sides +
                      "\n  ATTR keyword multiple-document-handling " +
                      (c.collated ? "separate-documents-collated-copies"
                                  : "separate-documents-uncollated-copies") +
                      "\n",
                  file, &jobId);
        ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message << "\n" << server_.Log();
        e2e::JobParts parts;
        std::vector<e2e::PwgPageHeader> headers;
        std::vector<Page> pages;
        ReadJob(c.title, &parts, &headers, &pages);
        std::string order;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // Indexes count from 0, so in a two-sided job the odd ones are back sides.
            const bool back = duplex && i % 2 == 1;
            char found = '?';
            // Tested first, since a filler matches none of the patterns: they are not white
            // throughout.
            if (std::all_of(pages[i].pixels.begin(), pages[i].pixels.end(),
                            [](std::uint8_t b) { return b == 255; })) {
                found = '_';
            }
            // Tries the source pages in turn and stops at the first match. A page that matches
            // none keeps its '?', so the failure message shows which place in the order went
            // wrong.
            for (std::size_t k = 0; k < input.size() && found == '?'; ++k) {
                const Page expected =
                    e2e::ExpectedPage(FitToPaper(input[k], 2480, 3508), back, false);
                if (e2e::ComparePages(expected, pages[i]).empty()) {
                    found = static_cast<char>('1' + k);
                }
            }
            order += found;
        }
        EXPECT_EQ(order, c.order);
        // Filler pages count as impressions too: "123_123" stands for 7.
        EXPECT_EQ(status.impressions, static_cast<int>(std::string(c.order).size()));
    }
}

// Takes the way of a document the application has to render. Its options are the opposite of the
// raster test's: Letter, grey, one side, best quality and the by-pass tray.
TEST_F(PrinterApp, PrintsPdfWithOptions) {
    const std::string gs = RequireProgram("gs");
    const std::string pdf = dir_.File("testpage.pdf");
    ASSERT_EQ(qvtest::RunProgram({gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                  "-sOutputFile=" + pdf, e2e::kTestPage})
                  .status,
              0);
    int jobId = 0;
    // The size is given by its dimensions alone, without a name: 215.9 by 279.4 mm must be
    // recognised as Letter. No handling of copies is stated, so the order of the prints also shows
    // the default.
    const JobStatus status = Print("pdf-job", "application/pdf", R"(  ATTR collection media-col {
    MEMBER collection media-size {
      MEMBER integer x-dimension 21590
      MEMBER integer y-dimension 27940
    }
    MEMBER keyword media-type stationery-heavyweight
    MEMBER keyword media-source by-pass-tray
  }
  ATTR keyword sides one-sided
  ATTR keyword print-color-mode monochrome
  ATTR enum print-quality 5
  ATTR integer copies 2
  ATTR text quorvel-hold-key "0815"
)",
                                   pdf, &jobId);
    ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message << "\n" << server_.Log();
    // Two pages in two copies each.
    EXPECT_EQ(status.impressions, 4);

    e2e::JobParts parts;
    std::vector<e2e::PwgPageHeader> headers;
    std::vector<Page> pages;
    ReadJob("pdf-job", &parts, &headers, &pages);
    for (const char* line :
         {"@PJL SET HOLDKEY=0815", "@PJL SET PAPER=LETTER", "@PJL SET RENDERMODE=GRAYSCALE",
          "@PJL SET PRINTQUALITY=HIGH", "@PJL SET DUPLEX=OFF", "@PJL SET MEDIATYPE=THICK",
          "@PJL SET SOURCETRAY=MPTRAY"}) {
        EXPECT_TRUE(HasLine(parts.header, line)) << line << "\n" << parts.header;
    }

    // The pages as Ghostscript renders them at the Letter raster size, in grey; two uncollated
    // copies of each.
    std::string problem;
    // Letter is 8.5 by 11 inches, which at 300 dots per inch makes 2550 by 3300 pixels. Rendering
    // the same PDF apart from the server gives the pages to compare with.
    ASSERT_TRUE(e2e::Render(pdf, 2550, 3300, dir_.File("expected.ppm"), &problem)) << problem;
    std::vector<Page> rendered;
    ASSERT_TRUE(e2e::ReadPpmPages(qvtest::ReadFile(dir_.File("expected.ppm")), &rendered, &problem))
        << problem;
    ASSERT_EQ(rendered.size(), 2u);
    ASSERT_EQ(pages.size(), 4u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("print " + std::to_string(i + 1));
        EXPECT_EQ(headers[i].width, 2550u);
        EXPECT_EQ(headers[i].height, 3300u);
        EXPECT_EQ(headers[i].colorSpace, 18u);
        // Dividing by 2 pairs the prints with their pages: prints 0 and 1 are page 0, prints 2 and
        // 3 are page 1. The job is one-sided, so no page is treated as a back side.
        const Page expected = e2e::ExpectedPage(rendered[i / 2], false, true);
        EXPECT_EQ(e2e::ComparePages(expected, pages[i]), "");
    }
}

// Sends three formats through the same checks. None of the jobs names a paper, so the expected
// 2480 by 3508 pixels also show that the default, A4, is used.
TEST_F(PrinterApp, PrintsImagesAndAppleRaster) {
    const std::string gs = RequireProgram("gs");
    const std::string jpeg = dir_.File("photo.jpg");
    const std::string png = dir_.File("photo.png");
    for (const auto& [device, path] :
         {std::pair{"-sDEVICE=jpeg", jpeg}, {"-sDEVICE=png16m", png}}) {
        // An image file holds one picture, so Ghostscript stops after the first page of the
        // two-page test document.
        ASSERT_EQ(qvtest::RunProgram({gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", device, "-r100",
                                      "-dLastPage=1", "-sOutputFile=" + path, e2e::kTestPage})
                      .status,
                  0);
    }
    const Page urfPage = Pattern(700, 900, 3, 5);
    const std::string urf = WriteUrf(dir_, "page.urf", urfPage);
    struct Case {
        const char* title;
        const char* format;
        std::string file;
        int copies;
    };
    // Copies of an image are pages of their own (PAPPL); those of raster are the filter's.
    const Case cases[] = {{"jpeg", "image/jpeg", jpeg, 2},
                          {"png", "image/png", png, 1},
                          {"urf", "image/urf", urf, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        int jobId = 0;
        const JobStatus status =
            Print(c.title, c.format, "  ATTR integer copies " + std::to_string(c.copies) + "\n",
                  c.file, &jobId);
        ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message;
        e2e::JobParts parts;
        std::vector<e2e::PwgPageHeader> headers;
        std::vector<Page> pages;
        ReadJob(c.title, &parts, &headers, &pages);
        // However the copies are made, the printer must receive as many pages as were asked for:
        // one source page times the copies.
        ASSERT_EQ(pages.size(), static_cast<std::size_t>(c.copies));
        for (const e2e::PwgPageHeader& header : headers) {
            EXPECT_EQ(header.width, 2480u);
            EXPECT_EQ(header.height, 3508u);
        }
        // The raster page can be compared exactly, because its pixels are known and it is placed
        // without scaling. For the JPEG and PNG the size and number of pages are checked.
        if (std::string(c.format) == "image/urf") {
            for (const Page& page : pages) {
                EXPECT_EQ(
                    e2e::ComparePages(
                        e2e::ExpectedPage(FitToPaper(urfPage, 2480, 3508), false, false), page),
                    "");
            }
        }
    }
}

// The share of the page's rows and columns that hold anything but white.
std::pair<double, double> InkedShare(const Page& page) {
    // A row or column counts as soon as one sample in it is below 200, so near-white noise from
    // JPEG compression is left out. One dark pixel marks both its row and its column; a dark
    // rectangle therefore gives its height and width as shares of the page. On a page 4 rows high
    // with ink in 3 of them the first result is 0.75.
    std::vector<bool> rows(page.height), columns(page.width);
    for (unsigned y = 0; y < page.height; ++y) {
        for (unsigned x = 0; x < page.width; ++x) {
            for (unsigned c = 0; c < page.channels; ++c) {
                if (page.pixels[(static_cast<std::size_t>(y) * page.width + x) * page.channels +
                                c] < 200) {
                    rows[y] = columns[x] = true;
                }
            }
        }
    }
    const auto share = [](const std::vector<bool>& marks) {
        // A page without rows or columns gives 0 instead of a division by zero.
        return marks.empty() ? 0.0
                             : static_cast<double>(std::count(marks.begin(), marks.end(), true)) /
                                   static_cast<double>(marks.size());
    };
    return {share(rows), share(columns)};
}

TEST_F(PrinterApp, PhotosAreTurnedToFillThePage) {
    // A dark photo, wider than high or higher than wide: either way it fills most of the
    // portrait page; a landscape one left unturned would cover less than half of its height.
    const std::string gs = RequireProgram("gs");
    struct Case {
        const char* title;
        const char* size;
    };
    // Both photos have sides of 3 to 2. On A4 the landscape one left unturned would be 2480 wide
    // and about 1653 of 3508 rows high, 47 per cent. Turned, it can fill the height and about 94
    // per cent of the width, which leaves room for margins above the limit of 85.
    for (const Case& c : {Case{"landscape", "-g1500x1000"}, {"portrait", "-g1000x1500"}}) {
        SCOPED_TRACE(c.title);
        const std::string photo = dir_.File(std::string(c.title) + ".jpg");
        ASSERT_EQ(qvtest::RunProgram({gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=jpeg",
                                      "-r100", c.size, "-sOutputFile=" + photo, "-c",
                                      "0.2 setgray clippath fill showpage"})
                      .status,
                  0);
        int jobId = 0;
        const JobStatus status = Print(c.title, "image/jpeg", "", photo, &jobId);
        ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message;
        e2e::JobParts parts;
        std::vector<e2e::PwgPageHeader> headers;
        std::vector<Page> pages;
        ReadJob(c.title, &parts, &headers, &pages);
        ASSERT_EQ(pages.size(), 1u);
        // The page itself must stay portrait: it is the photo that is turned, not the paper.
        EXPECT_LT(pages[0].width, pages[0].height);
        const auto [rows, columns] = InkedShare(pages[0]);
        EXPECT_GT(rows, 0.85);
        EXPECT_GT(columns, 0.85);
    }
}

// A held job says why it waits.
TEST_F(PrinterApp, HeldJobSaysWhyItWaits) {
    // A hold without end keeps the job from being processed, so a PDF without pages is enough. No
    // wait is needed before the state is read.
    const SendResult sent =
        PrintBytes(Uri(), "application/pdf", "%PDF-1.4\n%%EOF\n", "held", 30000, "indefinite");
    ASSERT_EQ(sent.status, IPP_STATUS_OK);
    const JobStatus held = GetJob(Uri(), sent.jobId);
    EXPECT_EQ(held.state, IPP_JSTATE_HELD);
    EXPECT_EQ(held.reasons, std::vector<std::string>{"job-hold-until-specified"});
    // Nothing would release the job, so the test takes it out of the queue itself.
    EXPECT_EQ(CancelJob(Uri(), sent.jobId), IPP_STATUS_OK);
}

// Sends two jobs before waiting for either, so the second is submitted without regard to whether
// the first has finished. Separate titles keep their output files apart.
TEST_F(PrinterApp, JobsQueueAndPageRangesSelectPages) {
    const std::string pdf = TestPagePdf();
    // Both are accepted at once and printed one after the other.
    const int first =
        Submit("second-page", "application/pdf", "  ATTR rangeOfInteger page-ranges 2-2\n", pdf);
    const int second = Submit("whole", "application/pdf", "", pdf);
    const JobStatus one = WaitForJobEnd(Uri(), first, 60000);
    const JobStatus two = WaitForJobEnd(Uri(), second, 60000);
    EXPECT_EQ(one.state, IPP_JSTATE_COMPLETED) << one.message;
    EXPECT_EQ(two.state, IPP_JSTATE_COMPLETED) << two.message;
    // The range 2-2 leaves one page of the two; the job without a range prints both.
    EXPECT_EQ(one.impressions, 1);
    EXPECT_EQ(two.impressions, 2);

    std::string problem;
    ASSERT_TRUE(e2e::Render(pdf, 2480, 3508, dir_.File("expected.ppm"), &problem)) << problem;
    std::vector<Page> rendered;
    ASSERT_TRUE(e2e::ReadPpmPages(qvtest::ReadFile(dir_.File("expected.ppm")), &rendered, &problem))
        << problem;
    ASSERT_EQ(rendered.size(), 2u);
    e2e::JobParts parts;
    std::vector<e2e::PwgPageHeader> headers;
    std::vector<Page> pages;
    ReadJob("second-page", &parts, &headers, &pages);
    ASSERT_EQ(pages.size(), 1u);
    // Index 1 is the document's second page. It is compared as a front side, since it is the first
    // page of its own job.
    EXPECT_EQ(e2e::ComparePages(e2e::ExpectedPage(rendered[1], false, false), pages[0]), "");
    std::vector<e2e::PwgPageHeader> wholeHeaders;
    std::vector<Page> wholePages;
    ReadJob("whole", &parts, &wholeHeaders, &wholePages);
    EXPECT_EQ(wholePages.size(), 2u);
}

TEST_F(PrinterApp, UnreadableDocumentIsAbortedAndTheNextJobPrints) {
    // Starts like a PDF, so the failure comes when the document is read and not from its declared
    // format.
    const std::string garbage =
        dir_.WriteFile("garbage.pdf", "%PDF-1.4\n\x01\x02 this is not a document \xff\xfe\n");
    int jobId = 0;
    const JobStatus bad = Print("garbage", "application/pdf", "", garbage, &jobId);
    EXPECT_EQ(bad.state, IPP_JSTATE_ABORTED);
    EXPECT_TRUE(bad.message.starts_with("The document could not be read")) << bad.message;
    // Either outcome is accepted: no file for this job, or one that is empty. What must not happen
    // is that part of a broken document reaches the printer.
    EXPECT_FALSE(qvtest::PathExists(JobOutput(server_.outFolder(), "garbage")) &&
                 !qvtest::ReadFile(JobOutput(server_.outFolder(), "garbage")).empty());

    const std::string file = WritePwg(dir_, "page.pwg", {Pattern(600, 800, 3, 3)});
    // The point of the second job: a failed document must not block the printer for those that
    // follow.
    const JobStatus good = Print("after-garbage", "image/pwg-raster", "", file, &jobId);
    EXPECT_EQ(good.state, IPP_JSTATE_COMPLETED) << good.message;
    e2e::JobParts parts;
    std::vector<e2e::PwgPageHeader> headers;
    std::vector<Page> pages;
    ReadJob("after-garbage", &parts, &headers, &pages);
    EXPECT_EQ(pages.size(), 1u);
}

// Changes defaults by two routes, an IPP request and the web form, then restarts the server on the
// same state folder. The values are checked twice, as attributes and as lines in the header of a
// printed job.
TEST_F(PrinterApp, ChangedDefaultSurvivesRestart) {
    ipp_t* request = ippNewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, Uri().c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
    // The new defaults go into the printer group, after the operation attributes that address the
    // printer. IppRequest takes the request over and sends it with the administrator's login.
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-color-mode-default", nullptr,
                 "monochrome");
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-default", nullptr,
                 "iso_a5_148x210mm");
    IppPtr response = IppRequest(Uri(), request, server_.AdminAuth());
    ASSERT_TRUE(response) << cupsLastErrorString();
    ASSERT_EQ(ippGetStatusCode(response.get()), IPP_STATUS_OK) << cupsLastErrorString();
    // And one through the web interface's form of printing defaults.
    const std::string page =
        WebRequest(server_.port(), "/" + kPrinter + "/printing", "", server_.AdminAuth());
    // The form carries a session value that has to come back with the post, so the page is fetched
    // first. The key is the text up to the next quote: value="ab12" gives ab12.
    const std::string field = "name=\"session\" value=\"";
    const std::size_t session = page.find(field);
    ASSERT_NE(session, std::string::npos) << page;
    const std::size_t start = session + field.size();
    const std::string key = page.substr(start, page.find('"', start) - start);
    const std::string saved =
        WebRequest(server_.port(), "/" + kPrinter + "/printing",
                   "session=" + key + "&print-quality=high", server_.AdminAuth());
    EXPECT_NE(saved.find("Changes saved."), std::string::npos) << saved;

    // Stop waits until the server has ended, so the port is free and the state is written before
    // Start uses both again. Start keeps the same port, which leaves Uri() valid.
    server_.Stop();
    ASSERT_TRUE(server_.Start());
    IppPtr attrs = GetPrinterAttributes(Uri());
    ASSERT_TRUE(attrs);
    EXPECT_EQ(Strings(attrs.get(), "print-color-mode-default"),
              std::vector<std::string>{"monochrome"});
    EXPECT_EQ(Strings(attrs.get(), "media-default"), std::vector<std::string>{"iso_a5_148x210mm"});

    // A job without its own choices prints with the kept defaults. (A PWG raster document
    // states its own print quality in its page headers.)
    const std::string file = TestPagePdf();
    int jobId = 0;
    const JobStatus status = Print("after-restart", "application/pdf", "", file, &jobId);
    ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message;
    e2e::JobParts parts;
    std::vector<e2e::PwgPageHeader> headers;
    std::vector<Page> pages;
    ReadJob("after-restart", &parts, &headers, &pages);
    EXPECT_TRUE(HasLine(parts.header, "@PJL SET RENDERMODE=GRAYSCALE")) << parts.header;
    EXPECT_TRUE(HasLine(parts.header, "@PJL SET PAPER=A5")) << parts.header;
    EXPECT_TRUE(HasLine(parts.header, "@PJL SET PRINTQUALITY=HIGH")) << parts.header;
    // The two pages of the test document. A5 is 148 mm wide, which at 300 dots per inch makes 1748
    // pixels.
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].width, 1748u);
}

// The model's own settings are vendor attributes with the values its data allows and its stored
// settings as defaults; a job's value the model does not allow ends the job with the reason.
TEST_F(PrinterApp, OwnSettingsAreVendorAttributesCheckedAgainstTheModel) {
    // "all" alone: beside other names libcups expands it to the registered attributes only.
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, Uri().c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "all");
    IppPtr attrs = IppRequest(Uri(), request);
    ASSERT_TRUE(attrs);
    const std::vector<std::string> creation =
        Strings(attrs.get(), "job-creation-attributes-supported");
    int vendor = 0;
    // Walks through the known setting names and leaves out those that are not vendor attributes
    // and those this model lacks. What remains must be allowed when creating a job and must have
    // both a "-supported" and a "-default" attribute.
    for (const qvspool::SettingName& name : qvspool::SettingNames()) {
        const qvspool::Setting* setting = name.Vendor() ? model_.FindAny(name.key) : nullptr;
        if (setting == nullptr) {
            continue;
        }
        ++vendor;
        const std::string attribute(name.ipp);
        SCOPED_TRACE(attribute);
        EXPECT_NE(std::ranges::find(creation, attribute), creation.end());
        ipp_attribute_t* supported =
            ippFindAttribute(attrs.get(), (attribute + "-supported").c_str(), IPP_TAG_ZERO);
        ipp_attribute_t* fallback =
            ippFindAttribute(attrs.get(), (attribute + "-default").c_str(), IPP_TAG_ZERO);
        ASSERT_NE(supported, nullptr);
        ASSERT_NE(fallback, nullptr);
        // A numeric setting is offered as a range. Its stored value is text in the model's data,
        // so the default is turned into text for the comparison.
        if (setting->numeric) {
            int upper = 0;
            EXPECT_EQ(ippGetRange(supported, 0, &upper), setting->minimum);
            EXPECT_EQ(upper, setting->maximum);
            EXPECT_EQ(std::to_string(ippGetInteger(fallback, 0)), setting->current);
            continue;
        }
        std::vector<std::string> keywords;
        std::string stored;
        // Translates the model's value names into IPP keywords in the model's order, which the
        // comparison below also checks. The choice that equals the current value becomes the
        // expected default; without such a choice it stays empty and the check fails.
        for (const qvspool::SettingChoice& choice : setting->choices) {
            const qvspool::ValueName* value = qvspool::ValueOfName(name, choice.valueName);
            ASSERT_NE(value, nullptr) << choice.valueName;
            keywords.emplace_back(value->ipp);
            stored = choice.valueName == setting->current ? std::string(value->ipp) : stored;
        }
        EXPECT_EQ(Strings(attrs.get(), (attribute + "-supported").c_str()), keywords);
        EXPECT_EQ(Strings(attrs.get(), (attribute + "-default").c_str()),
                  std::vector<std::string>{stored});
    }
    // Guards the loop: if no name passed its filter, nothing would have been compared and the test
    // would still look successful.
    EXPECT_GT(vendor, 0);
    // Jobs may carry a hold key, as the print tests do, but the printer announces neither a
    // default nor a list of values for it.
    EXPECT_EQ(ippFindAttribute(attrs.get(), "quorvel-hold-key-default", IPP_TAG_ZERO), nullptr);
    EXPECT_EQ(ippFindAttribute(attrs.get(), "quorvel-hold-key-supported", IPP_TAG_ZERO), nullptr);

    const std::string file = TestPagePdf();
    struct Refused {
        const char* attribute;  // ipptool line
        const char* reason;     // part of the job's message
    };
    // One number and two keywords the model does not allow. The message must name both the
    // attribute and the refused value, so the user can see which choice ended the job.
    const Refused refused[] = {
        {"  ATTR integer quorvel-brightness 21\n", "quorvel-brightness '21'"},
        {"  ATTR keyword quorvel-color-matching brilliant\n", "quorvel-color-matching 'brilliant'"},
        {"  ATTR keyword quorvel-toner-save-mode 1\n", "quorvel-toner-save-mode '1'"},
    };
    int n = 0;
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.attribute);
        int jobId = 0;
        // The counter gives each job its own title, refused-0 to refused-2. The document is
        // readable, so the abort comes from the attribute, as the message check confirms.
        const JobStatus status =
            Print("refused-" + std::to_string(n++), "application/pdf", r.attribute, file, &jobId);
        EXPECT_EQ(status.state, IPP_JSTATE_ABORTED);
        EXPECT_NE(status.message.find(r.reason), std::string::npos) << status.message;
    }
}

}  // namespace
}  // namespace qvapptest
