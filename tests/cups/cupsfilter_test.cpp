// The whole CUPS chain without a daemon: cupsfilter runs CUPS's filters and the driver's on a
// document with the generated PPD. A PDF goes through pdftopdf to the driver's PDF filter, CUPS
// raster to the raster filter. The job must carry the options, at the paper file's raster size,
// and from CUPS raster hold exactly the raster the filter was given.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cups/cups_support.h"
#include "tests/support/files.h"

namespace cupstest {
namespace {

// Two pages with a gradient, text and colour areas, so that every pixel counts.
constexpr char kDocument[] = R"(%!PS
/Helvetica findfont 30 scalefont setfont
gsave 40 60 515 300 rectclip
<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [40 0 555 0]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.8 0.1] /C1 [0.1 0.2 0.9] /N 1 >> >> shfill
grestore
0.9 0.1 0.3 setrgbcolor 60 700 moveto (Quorvel page one) show
0 0 0 setrgbcolor 3 setlinewidth 40 400 moveto 555 800 lineto stroke
showpage
0.2 0.7 0.3 setrgbcolor 100 100 300 600 rectfill
0 setgray 60 760 moveto (Second page) show
showpage
)";

struct Chain {
    TempDir dir;
    std::string conf;
    std::string ppd;
    std::string pdf;
    std::string cupsfilter = RequiredProgram("cupsfilter");

    Chain() {
        OpenToAll(dir.path());
        const std::string root = MakePrintersRoot(dir.path());
        const std::string serverBin = MakeServerBin(dir.path());
        std::string problem;
        ppd = MakePpd(root, dir.File("pw5100.ppd"), &problem);
        EXPECT_FALSE(ppd.empty()) << problem;
        pdf = dir.File("document.pdf");
        EXPECT_TRUE(MakePdf(kDocument, pdf, &problem)) << problem;
        const std::string serverRoot = dir.File("serverroot");
        std::filesystem::create_directories(serverRoot);
        conf = dir.WriteFile("cups-files.conf", "ServerBin " + serverBin + "\nServerRoot " +
                                                    serverRoot + "\nDataDir /usr/share/cups\n");
    }

    // Runs the chain to the given type with the options on the PDF, or on input of inputType;
    // standard output in out. With out empty, lists the chain's filters instead.
    ProgramResult Run(const std::string& type, const std::vector<std::string>& options,
                      const std::string& out, const std::string& input = "",
                      const std::string& inputType = "") {
        std::vector<std::string> argv = {cupsfilter, "-c", conf, "-p", ppd,
                                         "-m",       type, "-e", "-t", "Chain"};
        if (!inputType.empty()) {
            argv.insert(argv.end(), {"-i", inputType});
        }
        if (out.empty()) {
            argv.push_back("--list-filters");
        }
        for (const std::string& option : options) {
            argv.push_back("-o");
            argv.push_back(option);
        }
        argv.push_back(input.empty() ? pdf : input);
        RunOptions run;
        if (!out.empty()) {
            run.stdoutPath = out;
        }
        return qvtest::RunProgram(argv, run);
    }
};

struct ChainCase {
    const char* name;
    std::vector<std::string> options;
    bool grey;
    unsigned width, height;  // raster size of the paper in the paper file
    unsigned left, top;      // the imageable area's corner on that raster (ImagingArea at 300 dpi)
    std::vector<std::string> pjlLines;
};
void PrintTo(const ChainCase& c, std::ostream* os) {
    *os << c.name;
}

class CupsfilterChain : public testing::TestWithParam<ChainCase> {};

TEST_P(CupsfilterChain, JobFollowsTheOptionsAndHoldsTheRasterOfTheChain) {
    const ChainCase& c = GetParam();
    Chain chain;
    ASSERT_FALSE(chain.cupsfilter.empty());
    ASSERT_FALSE(qvtest::FindInPath("gs").empty()) << "Ghostscript (gs) is required";

    ProgramResult raster =
        chain.Run("application/vnd.cups-raster", c.options, chain.dir.File("raster"));
    ASSERT_EQ(raster.status, 0) << raster.err;
    ProgramResult job = chain.Run("printer/foo", c.options, chain.dir.File("job"),
                                  chain.dir.File("raster"), "application/vnd.cups-raster");
    ASSERT_EQ(job.status, 0) << job.err;
    EXPECT_NE(job.err.find("PAGE: 2 1"), std::string::npos) << job.err;
    ProgramResult pdfJob = chain.Run("printer/foo", c.options, chain.dir.File("pdf-job"));
    ASSERT_EQ(pdfJob.status, 0) << pdfJob.err;
    EXPECT_NE(pdfJob.err.find("PAGE: 2 1"), std::string::npos) << pdfJob.err;

    std::vector<e2e::Page> input;
    std::vector<unsigned> colorSpaces;
    std::string problem;
    ASSERT_TRUE(
        ReadCupsRaster(qvtest::ReadFile(chain.dir.File("raster")), &input, &colorSpaces, &problem))
        << problem;
    for (unsigned space : colorSpaces) {
        EXPECT_EQ(space, 1u) << "the chain must render RGB, also for grey";
    }
    DecodedJob decoded;
    ASSERT_TRUE(DecodeJob(qvtest::ReadFile(chain.dir.File("job")), "Chain", &decoded, &problem))
        << problem;
    DecodedJob fromPdf;
    ASSERT_TRUE(DecodeJob(qvtest::ReadFile(chain.dir.File("pdf-job")), "Chain", &fromPdf, &problem))
        << problem;
    for (const std::string& line : c.pjlLines) {
        EXPECT_NE(decoded.header.find("\n" + line + "\n"), std::string::npos)
            << line << " missing in\n"
            << decoded.header;
    }
    // Both filters make the same settings of the job.
    EXPECT_EQ(fromPdf.header, decoded.header);
    ASSERT_EQ(fromPdf.pages.size(), input.size());
    for (const e2e::PwgPageHeader& header : fromPdf.headers) {
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
    }
    ASSERT_EQ(decoded.pages.size(), input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        EXPECT_EQ(decoded.headers[i].width, c.width);
        EXPECT_EQ(decoded.headers[i].height, c.height);
        const e2e::Page expected = e2e::ExpectedPage(
            FitToPaper(input[i], c.width, c.height, c.left, c.top), false, c.grey);
        EXPECT_EQ(e2e::ComparePages(expected, decoded.pages[i]), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CupsfilterChain,
    testing::Values(ChainCase{"ColourDefaults",
                              {},
                              false,
                              2480,
                              3508,
                              75,
                              75,
                              {"@PJL SET PAPER=A4", "@PJL SET RENDERMODE=COLOR",
                               "@PJL SET PRINTQUALITY=NORMAL", "@PJL SET DUPLEX=OFF",
                               "@PJL SET MEDIATYPE=REGULAR", "@PJL SET SOURCETRAY=AUTO",
                               "@PJL SET HOLD=OFF"}},
                    ChainCase{"MonoLetterWithTrayTypeQualityAndKey",
                              {"ColorModel=Gray", "PageSize=Letter", "cupsPrintQuality=High",
                               "MediaType=Thick", "InputSlot=Tray2", "QVHoldKey=Custom.4711"},
                              true,
                              2550,
                              3300,
                              75,
                              75,
                              {"@PJL SET PAPER=LETTER", "@PJL SET RENDERMODE=GRAYSCALE",
                               "@PJL SET PRINTQUALITY=HIGH", "@PJL SET MEDIATYPE=THICK",
                               "@PJL SET SOURCETRAY=TRAY2", "@PJL SET HOLDKEY=4711"}}),
    [](const testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// The chain cupsd takes for each kind of document, cheapest first: PDF and what CUPS makes PDF of
// reach the driver's PDF filter behind pdftopdf, which applies CUPS's page options; images and
// CUPS raster reach the raster filter.
TEST(CupsfilterChainChoice, PdfGoesThroughPdftopdfToThePdfFilter) {
    Chain chain;
    ASSERT_FALSE(chain.cupsfilter.empty());
    const struct {
        const char* type;
        const char* filters;
    } cases[] = {
        {"application/pdf", "pdftopdf\npdftoquorvel\n"},
        {"application/postscript", "gstopdf\npdftopdf\npdftoquorvel\n"},
        {"image/png", "imagetoraster\nrastertoquorvel\n"},
        {"application/vnd.cups-raster", "rastertoquorvel\n"},
    };
    for (const auto& c : cases) {
        ProgramResult r = chain.Run("printer/foo", {}, "", chain.pdf, c.type);
        EXPECT_EQ(r.status, 0) << c.type << ": " << r.err;
        EXPECT_EQ(r.out, c.filters) << c.type;
    }
}

// A value the model does not offer stops the job with a message naming it.
TEST(CupsfilterChainRefusal, UnknownValueFailsTheJobWithAMessage) {
    Chain chain;
    ASSERT_FALSE(chain.cupsfilter.empty());
    ProgramResult job = chain.Run("printer/foo", {"MediaType=Cardboard"}, chain.dir.File("job"));
    EXPECT_NE(job.status, 0);
    EXPECT_NE(job.err.find("ERROR: unsupported value \"Cardboard\" for MediaType"),
              std::string::npos)
        << job.err;
    EXPECT_EQ(qvtest::ReadFile(chain.dir.File("job")), "");
}

}  // namespace
}  // namespace cupstest
