// The PDF filter run directly, as CUPS starts it behind pdftopdf: the document on standard input
// or in a file, the job on standard output, failures as CUPS's ERROR lines.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cups/cups_support.h"
#include "tests/support/files.h"

namespace cupstest {
namespace {

// Gives each test its own printers root, PPD and two-page PDF, all in dir. tmp is the filter's
// TMPDIR and the tests put nothing in it, so an empty tmp after a run shows that the filter
// removed its working files.
struct PdfFilterRun {
    TempDir dir;
    TempDir tmp;
    std::string ppd;
    std::string pdf;

    PdfFilterRun() {
        std::string problem;
        ppd = MakePpd(MakePrintersRoot(dir.path()), dir.File("pw5100.ppd"), &problem);
        // EXPECT and not ASSERT, because ASSERT returns from the function and can't be used in a
        // constructor.
        EXPECT_FALSE(ppd.empty()) << problem;
        pdf = dir.File("two.pdf");
        EXPECT_TRUE(MakePdf(ColourPages("RB"), pdf, &problem)) << problem;
    }
    // The filter with CUPS's arguments and the document in file, or on standard input from
    // stdinPath when file is empty; the job goes to out.
    ProgramResult Run(const std::string& file, const std::string& stdinPath,
                      const std::string& options, const std::string& out) {
        RunOptions run;
        run.env = {{"PPD", ppd}, {"TMPDIR", tmp.path()}};
        run.stdinPath = stdinPath;
        run.stdoutPath = dir.File(out);
        // The options keep their place even when empty, since the filter tells its arguments apart
        // by position.
        std::vector<std::string> argv = {kPdfFilter, "7", "alice", "Pdf", "1", options};
        // Without a file the argument is left out altogether: an empty string would still be a
        // sixth argument.
        if (!file.empty()) {
            argv.push_back(file);
        }
        return qvtest::RunProgram(argv, run);
    }
};

TEST(PdfFilter, PrintsTheSameJobFromAFileAndFromStandardInput) {
    PdfFilterRun filter;
    // With /dev/null as input, the pages can come from the named file alone.
    const ProgramResult fromFile = filter.Run(filter.pdf, "/dev/null", "", "file.job");
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    // One line per page, with the page number and its copies, in page order and with nothing
    // between them.
    EXPECT_NE(fromFile.err.find("PAGE: 1 1\nPAGE: 2 1\n"), std::string::npos) << fromFile.err;
    EXPECT_TRUE(filter.tmp.List().empty()) << "the job folder stays";
    const ProgramResult fromInput = filter.Run("", filter.pdf, "", "input.job");
    ASSERT_EQ(fromInput.status, 0) << fromInput.err;
    EXPECT_TRUE(filter.tmp.List().empty()) << "the job folder or the document's copy stays";

    const std::string job = qvtest::ReadFile(filter.dir.File("file.job"));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two binary jobs. The job must
    // not hold anything that differs between the two runs, such as the input's path.
    EXPECT_TRUE(job == qvtest::ReadFile(filter.dir.File("input.job")));
    DecodedJob decoded;
    std::string problem;
    ASSERT_TRUE(DecodeJob(job, "Pdf", &decoded, &problem)) << problem;
    ASSERT_EQ(decoded.pages.size(), 2u);
    std::string colours;
    for (std::size_t i = 0; i < decoded.pages.size(); ++i) {
        // A4 at 300 dpi: 210 mm / 25.4 * 300 gives 2480 pixels and 297 mm gives 3508.
        EXPECT_EQ(decoded.headers[i].width, 2480u);
        EXPECT_EQ(decoded.headers[i].height, 3508u);
        colours += ColourOf(decoded.pages[i]);
    }
    // One letter was added for each page in turn, so this checks the order as well as the colours.
    EXPECT_EQ(colours, "RB");
    EXPECT_NE(decoded.header.find("\n@PJL SET USERNAME=\"alice\"\n"), std::string::npos);
}

TEST(PdfFilter, RefusesWhatItCannotPrintWithAMessage) {
    PdfFilterRun filter;
    const std::string broken = filter.dir.WriteFile("broken.ps", "%!PS\nnosuchoperator\n");
    // PostScript that never shows a page, so there is no error to report, only a page count of
    // zero.
    const std::string empty = filter.dir.WriteFile("empty.ps", "%!PS\n");
    // An empty file means that the document comes from stdinPath. A message without a line end is
    // only the start of the expected line.
    const struct {
        const char* name;
        std::string file;
        std::string stdinPath;
        std::string options;
        std::string message;
    } cases[] = {
        {"document Ghostscript cannot render", "", broken, "",
         "ERROR: Ghostscript could not render the document (status 1): "},
        {"document without pages", "", empty, "", "ERROR: The document has no pages\n"},
        {"missing file", filter.dir.File("missing"), "/dev/null", "",
         "ERROR: Cannot open the print file " + filter.dir.File("missing") + "\n"},
        {"value the model lacks", filter.pdf, "/dev/null", "MediaType=Cardboard",
         "ERROR: unsupported value \"Cardboard\" for MediaType"},
    };
    for (const auto& c : cases) {
        const ProgramResult r = filter.Run(c.file, c.stdinPath, c.options, "job");
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        // The cases share one tmp, so a folder left by one would fail the later ones too.
        EXPECT_TRUE(filter.tmp.List().empty()) << c.name << ": the job folder stays";
    }

    // Run without the struct's PPD: the number of arguments alone must bring the usage line, and
    // nothing else may be written with it.
    const ProgramResult usage = qvtest::RunProgram({kPdfFilter, "7", "alice"});
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.err, "Usage: pdftoquorvel job-id user title copies options [file]\n");
}

}  // namespace
}  // namespace cupstest
