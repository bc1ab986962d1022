/*
 * Runs whole jobs through RunJob on tiny PPM inputs, with recorded operations in place of those of
 * a printer. A test sets the fields of job_, supplies the input, calls Run and then compares four
 * things: the exit status, standard error, the sequence of operations and the bytes written. The
 * recording outlives a single run, so SetUp resets it, and tests that loop over cases do so again.
 * The last two tests call the steps of the loop directly and therefore have to free the work area
 * and clear the operation table themselves.
 */
#include "filter/job_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "filter/printer_ops.h"
#include "filter_base/copy_spool.h"
#include "filter_base/output_sink.h"
#include "filter_base/termination.h"
#include "tests/filter/recording_ops.h"
#include "tests/support/files.h"
#include "tests/support/output_capture.h"
#include "tests/support/ppm_page.h"
#include "tests/support/scoped_env.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using filtertest::gRecording;
using filtertest::RecordedCall;
using filtertest::RecordedOps;
using qvtest::PpmPage;
using qvtest::StderrCapture;
using qvtest::TempDir;

using Ops = std::vector<std::string>;

constexpr char kReady[] = "INFO: The printer is ready to print.\n";
// Number of zero bytes expected right before the footer when the coder fails with status 9.
constexpr int kNulPadding = 5768;

class JobLoopTest : public testing::Test {
  protected:
    void SetUp() override {
        filtertest::ResetRecording();
        // Two RGB pixels of 8 bits make a line of 6 bytes, so the raster of a page is 12 bytes,
        // the length used for hand-made pages below.
        job_.pageWidth = 2;
        job_.pageHeight = 2;
        job_.bytesPerLine = 6;
        job_.copies = 1;
    }
    void TearDown() override {
        // Zero stands for no open input. A test that closes the descriptor itself sets it back to
        // 0, or assigns a new input, so that it is not closed twice.
        if (job_.input > 0) {
            close(job_.input);
        }
    }
    // Replaces the descriptor without closing the earlier one, so a test that calls this again
    // closes job_.input first.
    void Input(const std::string& bytes) { job_.input = dir_.OpenBytes("input", bytes); }
    // Pages of 2 x 2 pixels, page n filled with the byte 0x11 * n.
    static std::string Pages(int count) {
        std::string stream;
        for (int n = 1; n <= count; ++n) {
            // Page 1 is filled with 0x11 and page 2 with 0x22, so the first byte tells which page
            // was printed. The values stay distinct up to page 15, which gets 0xFF.
            const auto value = static_cast<std::uint8_t>(0x11 * n);
            stream += PpmPage(2, 2, value, value, value);
        }
        return stream;
    }
    // Runs the job, capturing standard error.
    int Run() {
        StderrCapture err;
        const int status = RunJob(&job_);
        stderr_ = err.Stop();
        return status;
    }
    // Keeps the order of the recording, so element i is the call made for print i + 1.
    static std::vector<RecordedCall> Calls(const std::string& op) {
        std::vector<RecordedCall> calls;
        for (const RecordedCall& call : gRecording.calls) {
            if (call.op == op) {
                calls.push_back(call);
            }
        }
        return calls;
    }

    TempDir dir_;
    qvtest::OutputCapture output_;
    FilterJob job_{};
    std::string stderr_;
};

TEST_F(JobLoopTest, UncollatedCopiesPrintEachPageInARowFromItsOwnSpoolFile) {
    TempDir spoolDir;
    const qvtest::ScopedEnv tmp("TMPDIR", spoolDir.path());
    // The listing recorded with a call shows the contents of this folder at that moment.
    gRecording.watchDir = spoolDir.path();
    job_.copies = 3;
    job_.collate = 0;
    Input(Pages(2));

    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(stderr_, kReady);
    EXPECT_EQ(RecordedOps().front(), "startJob");
    EXPECT_EQ(RecordedOps().back(), "endJob");
    const std::vector<RecordedCall> pages = Calls("startPage");
    ASSERT_EQ(pages.size(), 6u);
    // Without collation the three copies of page 1 come before those of page 2, and the copy index
    // runs 0, 1, 2 for each page.
    const std::vector<int> firstBytes = {0x11, 0x11, 0x11, 0x22, 0x22, 0x22};
    for (std::size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].firstByte, firstBytes[i]) << "print " << i + 1;
        EXPECT_EQ(pages[i].copyIndex, static_cast<int>(i % 3)) << "print " << i + 1;
        ASSERT_TRUE(pages[i].spoolOpen) << "print " << i + 1;
        // Exactly the spool file of this page exists while it is printed.
        EXPECT_EQ(pages[i].listing, std::vector<std::string>{pages[i].spoolPath});
    }
    // Prints 0 to 2 share one spool file and prints 3 to 5 share another. After the job the folder
    // is empty and spoolFd is back at -1.
    EXPECT_EQ(pages[0].spoolPath, pages[2].spoolPath);
    EXPECT_NE(pages[2].spoolPath, pages[3].spoolPath);
    EXPECT_EQ(pages[3].spoolPath, pages[5].spoolPath);
    EXPECT_TRUE(spoolDir.List().empty());
    EXPECT_EQ(spoolFd, -1);
    EXPECT_EQ(Calls("startJob").size(), 1u);
    EXPECT_EQ(Calls("endPage").size(), 6u);
}

// Two collated copies still put each page into the output once. The tags are the marks of the
// recorded operations, and they show that the raster bytes follow the start of their page.
TEST_F(JobLoopTest, OutputIsHeaderPagesAndFooterInOrder) {
    job_.copies = 2;
    job_.collate = 1;
    Input(Pages(2));
    EXPECT_EQ(Run(), 0);
    const std::string page1(12, '\x11');
    const std::string page2(12, '\x22');
    EXPECT_EQ(output_.Contents(), "<job><page>" + page1 + "<page>" + page2 + "<end>");
}

struct CopiesCase {
    const char* name;
    int copies;
    int collate;
};

// Names the case in test listings.
void PrintTo(const CopiesCase& c, std::ostream* os) {
    *os << c.name;
}

class SinglePrintTest : public JobLoopTest, public testing::WithParamInterface<CopiesCase> {};

// One pass over the pages is expected in two situations: when copies are collated, whatever their
// number, and when the count is 1 or less. Zero and negative counts thus behave like 1, and no
// spool file is created.
TEST_P(SinglePrintTest, EveryPageIsPrintedOnceWithoutSpoolFile) {
    TempDir spoolDir;
    const qvtest::ScopedEnv tmp("TMPDIR", spoolDir.path());
    job_.copies = static_cast<std::int16_t>(GetParam().copies);
    job_.collate = static_cast<std::int16_t>(GetParam().collate);
    Input(Pages(2));
    EXPECT_EQ(Run(), 0);
    const std::vector<RecordedCall> pages = Calls("startPage");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].firstByte, 0x11);
    EXPECT_EQ(pages[1].firstByte, 0x22);
    for (const RecordedCall& page : pages) {
        EXPECT_FALSE(page.spoolOpen);
        EXPECT_EQ(page.copyIndex, 0);
    }
    EXPECT_TRUE(spoolDir.List().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Copies, SinglePrintTest,
    testing::Values(CopiesCase{"ThreeCollated", 3, 1}, CopiesCase{"OneUncollated", 1, 0},
                    CopiesCase{"ZeroUncollated", 0, 0}, CopiesCase{"NegativeUncollated", -2, 0}),
    [](const testing::TestParamInfo<CopiesCase>& info) { return info.param.name; });

TEST_F(JobLoopTest, EmptyInputWritesNothing) {
    Input("");
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(stderr_, "ERROR: No pages found!\n");
    EXPECT_TRUE(gRecording.calls.empty());
    EXPECT_EQ(output_.Contents(), "");
    // The operation table is cleared again at the end of a run, even when no page was found.
    EXPECT_EQ(gPrinterOps.startPage, nullptr);
}

// A bad first header gives two messages, one for the header and one because no page came before
// it. An empty input gives only the second.
TEST_F(JobLoopTest, MalformedFirstHeaderMeansNoPages) {
    Input("P5 2 2 255\n");
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(stderr_, "Error: error occurred at print phase !!\nERROR: No pages found!\n");
    EXPECT_EQ(output_.Contents(), "");
}

// Each header differs from the job in one value: width, height or maximum. As the first header it
// ends the run with 1 before any operation. After a good page it gives 10, and the good page is
// still printed and the job closed with its footer.
TEST_F(JobLoopTest, HeaderOfAnotherSizeIsMalformed) {
    // The job's raster is 2 x 2 pixels of 8 bits.
    for (const char* header : {"P6 3 2 255\n", "P6 2 3 255\n", "P6 2 2 15\n"}) {
        filtertest::ResetRecording();
        Input(header + std::string(12, '\x11'));
        EXPECT_EQ(Run(), 1) << header;
        EXPECT_EQ(stderr_, "Error: error occurred at print phase !!\nERROR: No pages found!\n")
            << header;
        EXPECT_TRUE(gRecording.calls.empty()) << header;
        close(job_.input);

        Input(Pages(1) + header + std::string(12, '\x22'));
        EXPECT_EQ(Run(), 10) << header;
        EXPECT_EQ(stderr_, std::string("Error: error occurred at print phase !!\n") + kReady)
            << header;
        EXPECT_EQ(RecordedOps(), (Ops{"startJob", "startPage", "outputBand", "endPage", "endJob"}))
            << header;
        close(job_.input);
        job_.input = 0;
    }
}

// Tokens are not checked for being numbers: "2px" and "255x" pass with their leading digits, and
// "high" passes where a height of 3 is refused above.
TEST_F(JobLoopTest, HeaderTokensThatAreNotNumbersAreAccepted) {
    Input("P6 2px high 255x\n" + std::string(12, '\x11'));
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(stderr_, kReady);
    EXPECT_EQ(Calls("outputBand").size(), 1u);
}

// A job that lost pages or copies ends with its footer and its messages, but not with status 0:
// 10 after a malformed later header (already reported), 1 otherwise.
TEST_F(JobLoopTest, MalformedLaterHeaderEndsTheJobWithTheFooterAndTen) {
    Input(Pages(1) + "garbage");
    EXPECT_EQ(Run(), 10);
    EXPECT_EQ(stderr_, std::string("Error: error occurred at print phase !!\n") + kReady);
    EXPECT_EQ(RecordedOps(), (Ops{"startJob", "startPage", "outputBand", "endPage", "endJob"}));
}

// TMPDIR names a plain file, so no spool file can be created. The first page is printed once, the
// second page not at all, and the last endPage has no startPage before it.
TEST_F(JobLoopTest, UnwritableTmpdirGivesOnePrintOfTheFirstPage) {
    TempDir spoolDir;
    const std::string notAFolder = spoolDir.File("file");
    qvtest::WriteFile(notAFolder, "");
    const qvtest::ScopedEnv tmp("TMPDIR", notAFolder);
    job_.copies = 2;
    job_.collate = 0;
    Input(Pages(2));
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(stderr_, std::string("ERROR: Unable to create a temporay file\n") + kReady);
    EXPECT_EQ(RecordedOps(),
              (Ops{"startJob", "startPage", "outputBand", "endPage", "endPage", "endJob"}));
    EXPECT_EQ(Calls("startPage")[0].firstByte, 0x11);
}

// The status 2 of the operation is not passed on; the run ends with 1. endJob is called even
// though startJob failed, which is what writes the footer.
TEST_F(JobLoopTest, FailedJobStartEndsTheJobWithTheFooterAndOne) {
    gRecording.startJobStatus = 2;
    Input(Pages(2));
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(stderr_, std::string("ERROR: Initializing printer for new job failed.\n") + kReady);
    EXPECT_EQ(RecordedOps(), (Ops{"startJob", "endJob"}));
}

// The 7 from outputBand also becomes 1. endPage still follows the failed band, but neither the
// second copy nor the second page is started.
TEST_F(JobLoopTest, FailedPrintEndsTheJobWithTheFooterAndOne) {
    gRecording.outputBandStatus = 7;
    job_.copies = 2;
    Input(Pages(2));
    TempDir spoolDir;
    const qvtest::ScopedEnv tmp("TMPDIR", spoolDir.path());
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(stderr_, kReady);
    EXPECT_EQ(RecordedOps(), (Ops{"startJob", "startPage", "outputBand", "endPage", "endJob"}));
    // The job ended before the last print: its spool file is gone all the same.
    EXPECT_TRUE(spoolDir.List().empty());
}

// A header without pixel data skips startPage but still gets its endPage. In the second case no
// page is ever started, yet startJob and endJob are both called.
TEST_F(JobLoopTest, MissingRasterSkipsThePageAndEndsWithOne) {
    const std::string header = qvtest::PpmHeader(2, 2);
    const struct {
        const char* name;
        std::string input;
        Ops ops;
    } kCases[] = {
        {"last page",
         Pages(1) + header,
         {"startJob", "startPage", "outputBand", "endPage", "endPage", "endJob"}},
        {"only page", header, {"startJob", "endPage", "endJob"}},
    };
    for (const auto& c : kCases) {
        filtertest::ResetRecording();
        Input(c.input);
        EXPECT_EQ(Run(), 1) << c.name;
        EXPECT_EQ(stderr_, std::string("ERROR:   Reading pixels failed\n") + kReady) << c.name;
        EXPECT_EQ(RecordedOps(), c.ops) << c.name;
        close(job_.input);
        job_.input = 0;
    }
}

// The status of one run must not leak into the next, although both happen in the same process and
// with the same job_.
TEST_F(JobLoopTest, CompleteJobAfterAnIncompleteOneEndsWithZero) {
    Input(qvtest::PpmHeader(2, 2));
    EXPECT_EQ(Run(), 1);
    close(job_.input);
    Input(Pages(1));
    EXPECT_EQ(Run(), 0);
}

TEST_F(JobLoopTest, FailedOperationTableEndsTheRun) {
    gRecording.setOpsStatus = 1;
    Input(Pages(1));
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(stderr_, "ERROR: Setting function table failed!\n");
    EXPECT_TRUE(gRecording.calls.empty());
}

// Unlike other failures of outputBand, the recorded 9 reaches the exit status unchanged, and even
// the ready message is left out. Page and job are still ended, with the zero bytes ahead of the
// footer.
TEST_F(JobLoopTest, CoderOutOfMemoryLeavesThePrinterCleanAndGivesNine) {
    gRecording.outputFailure = 9;
    gRecording.outputBandStatus = 9;
    Input(Pages(2));
    EXPECT_EQ(Run(), 9);
    EXPECT_EQ(stderr_, "");
    EXPECT_EQ(RecordedOps(), (Ops{"startJob", "startPage", "outputBand", "endPage", "endJob"}));
    const std::string out = output_.Contents();
    const std::string tail = std::string(kNulPadding, '\0') + "<end>";
    // Checked first because the subtraction below would wrap for a shorter output and make substr
    // throw.
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST_F(JobLoopTest, FailedWriteStopsTheJobWithTen) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    // Writing to a pipe without a reader raises SIGPIPE, which would end the test process;
    // ignored, the write fails with an error instead.
    signal(SIGPIPE, SIG_IGN);
    OpenOutput(fds[1]);
    Input(Pages(2));
    EXPECT_EQ(Run(), 10);
    close(fds[1]);
    EXPECT_EQ(stderr_, "Error: error occurred at print phase !!\n");
    // Once a write has failed, endJob is not called and the ready message is missing, but the
    // operation table is cleared as usual.
    EXPECT_EQ(RecordedOps(), (Ops{"startJob", "startPage", "outputBand", "endPage"}));
    EXPECT_EQ(gPrinterOps.endJob, nullptr);
}

TEST_F(JobLoopTest, FirstPrintStartsTheJob) {
    filtertest::ResetRecording();
    ASSERT_EQ(SetPrinterOps(), 0);
    PageState page{};
    ASSERT_EQ(AllocJobWork(&page), 0);
    // Any value other than 0 would do: it makes the reset of the counter visible at the end of the
    // test.
    page.work->pageHeaderCount = 5;
    // Print number 2 must not call startJob; only number 1 does.
    EXPECT_EQ(BeginPage(&job_, 2, &page), 0);
    EXPECT_TRUE(gRecording.calls.empty());
    EXPECT_EQ(BeginPage(&job_, 1, &page), 0);
    EXPECT_EQ(RecordedOps(), Ops{"startJob"});
    EXPECT_EQ(page.bandHeight, 2);
    EXPECT_EQ(page.work->pageHeaderCount, 0u);
    // BeginPage has directed SIGTERM to OnTerminate, and no FinishPage follows here, so this is
    // undone before the work area is freed.
    IgnoreTermination();
    delete page.work;
    ClearPrinterOps();
}

// SIGTERM goes to OnTerminate, without restart of reads, from BeginPage to FinishPage only.
TEST_F(JobLoopTest, TerminationIsHandledOnlyDuringAPrint) {
    ASSERT_EQ(SetPrinterOps(), 0);
    PageState page{};
    ASSERT_EQ(AllocJobWork(&page), 0);
    struct sigaction action {};
    ASSERT_EQ(BeginPage(&job_, 2, &page), 0);
    sigaction(SIGTERM, nullptr, &action);
    EXPECT_EQ(action.sa_handler, OnTerminate);
    // Without SA_RESTART a blocked read returns with an error when the signal arrives instead of
    // carrying on.
    EXPECT_EQ(action.sa_flags & SA_RESTART, 0);
    EXPECT_EQ(FinishPage(&job_, &page), 0);
    sigaction(SIGTERM, nullptr, &action);
    EXPECT_EQ(action.sa_handler, SIG_IGN);
    delete page.work;
    ClearPrinterOps();
    // FinishPage leaves SIGTERM ignored, which would otherwise last for the rest of the process.
    signal(SIGTERM, SIG_DFL);
}

}  // namespace
