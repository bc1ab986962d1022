#include "filter_base/termination.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "filter/job_end.h"
#include "filter/job_loop.h"
#include "filter/page_input.h"
#include "filter/printer_ops.h"
#include "filter_base/band_buffer.h"
#include "filter_base/copy_spool.h"
#include "filter_base/job_outcome.h"
#include "filter_base/output_sink.h"
#include "tests/filter/recording_ops.h"
#include "tests/support/files.h"
#include "tests/support/output_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using qvtest::TempDir;

const std::string kPadding(5768, '\0');

class TerminationTest : public testing::Test {
  protected:
    void SetUp() override {
        filtertest::ResetRecording();
        job_.pageWidth = 2;
        job_.pageHeight = 2;
        job_.bytesPerLine = 6;
        page_.bandHeight = 2;
        page_.work = &work_;
    }
    void TearDown() override {
        ClearPrinterOps();
        signal(SIGTERM, SIG_DFL);
    }

    TempDir dir_;
    qvtest::OutputCapture output_;
    FilterJob job_{};
    JobWork work_{};
    PageState page_{};
};

TEST_F(TerminationTest, JobEndAfterARequestWritesPaddingAndFooterAndGivesZero) {
    const std::string spool = dir_.File("spool");
    EXPECT_EXIT(
        {
            ASSERT_EQ(SetPrinterOps(), 0);
            spoolFd = open(spool.c_str(), O_RDWR | O_CREAT, 0600);
            snprintf(spoolPath, kSpoolPathSize, "%s", spool.c_str());
            InstallTerminationHandler();
            WriteOutput("buffered", 8);
            raise(SIGTERM);
            // The handler only noted the request; the process is still here.
            WriteOutput("-more", 5);
            std::_Exit(TerminationRequested() ? EndStartedJob() : 3);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(output_.Contents(), "buffered-more" + kPadding + "<end>");
    EXPECT_FALSE(qvtest::PathExists(spool));
}

TEST_F(TerminationTest, WithoutRequestNothingIsRecorded) {
    InstallTerminationHandler();
    EXPECT_FALSE(TerminationRequested());
    EXPECT_FALSE(OutputTimeIsUp());
    EXPECT_EQ(output_.Contents(), "");
    IgnoreTermination();
}

TEST_F(TerminationTest, RequestDuringAPageReadStopsBeforeThePageIsSent) {
    job_.input = dir_.OpenBytes("input", std::string(12, 'x'));
    EXPECT_EXIT(
        {
            ASSERT_EQ(SetPrinterOps(), 0);
            InstallTerminationHandler();
            raise(SIGTERM);
            const int status = ReadPage(&job_, &page_);
            std::_Exit(status == 1 && bandBuffer == nullptr && filtertest::gRecording.calls.empty()
                           ? EndStartedJob()
                           : 3);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(output_.Contents(), kPadding + "<end>");
}

TEST_F(TerminationTest, RequestThatCameJustBeforeTheReadSleepsIsActedOn) {
    // A request that lands between the last look at the flag and a read that then sleeps on a
    // pipe that stays open. The moment cannot be hit from outside, so the request is made to
    // wait (SIGTERM blocked) when the page read begins: it must be delivered and acted on
    // while the reader waits, not after data that never comes.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    job_.input = fds[0];
    EXPECT_EXIT(
        {
            ASSERT_EQ(SetPrinterOps(), 0);
            InstallTerminationHandler();
            sigset_t term;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            sigprocmask(SIG_BLOCK, &term, nullptr);
            raise(SIGTERM);
            // A reader that sleeps through the request fails here instead of hanging the run.
            alarm(10);
            const int status = ReadPage(&job_, &page_);
            std::_Exit(status == 1 ? EndStartedJob() : 3);
        },
        testing::ExitedWithCode(0), "");
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(output_.Contents(), kPadding + "<end>");
}

TEST_F(TerminationTest, RequestDuringAPageStaysRecordedAfterThePage) {
    EXPECT_EXIT(
        {
            ASSERT_EQ(SetPrinterOps(), 0);
            InstallTerminationHandler();
            WriteOutput("page", 4);
            raise(SIGTERM);
            FinishPage(&job_, &page_);
            std::_Exit(TerminationRequested() ? EndStartedJob() : 3);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(output_.Contents(), "page" + kPadding + "<end>");
}

TEST_F(TerminationTest, RequestBetweenPagesIsIgnored) {
    EXPECT_EXIT(
        {
            ASSERT_EQ(SetPrinterOps(), 0);
            InstallTerminationHandler();
            FinishPage(&job_, &page_);
            raise(SIGTERM);
            std::_Exit(TerminationRequested() ? 4 : 3);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EQ(output_.Contents(), "");
}

TEST_F(TerminationTest, WithoutOperationsOnlyThePaddingIsWritten) {
    EXPECT_EXIT(
        {
            ClearPrinterOps();
            InstallTerminationHandler();
            raise(SIGTERM);
            std::_Exit(EndStartedJob());
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(output_.Contents(), kPadding);
}

TEST_F(TerminationTest, AfterAFailedWriteTheStatusIsTen) {
    EXPECT_EXIT(
        {
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            close(fds[0]);
            signal(SIGPIPE, SIG_IGN);
            OpenOutput(fds[1]);
            ASSERT_EQ(SetPrinterOps(), 0);
            InstallTerminationHandler();
            WriteOutput("x", 1);
            FlushOutput();
            raise(SIGTERM);
            std::_Exit(EndStartedJob());
        },
        testing::ExitedWithCode(10), "error occurred at print phase");
}

// A reader that stopped reading: after a request the sink gives up when its time is over,
// silently and without a failure status, instead of waiting for good.
TEST_F(TerminationTest, BlockedOutputIsGivenUpAfterARequest) {
    EXPECT_EXIT(
        {
            int fds[2];
            ASSERT_EQ(pipe(fds), 0);
            OpenOutput(fds[1]);
            ASSERT_EQ(SetPrinterOps(), 0);
            InstallTerminationHandler();
            // A sink that never gives up fails here instead of hanging the run.
            alarm(30);
            raise(SIGTERM);
            const std::string block(4 << 20, 'x');
            const bool written = WriteOutput(block.data(), block.size()) != 0;
            const bool stopped = OutputStopped() && OutputTimeIsUp();
            std::_Exit(!written && stopped && JobFailureStatus() == 0 ? EndStartedJob() : 3);
        },
        testing::ExitedWithCode(0), "^$");
}

TEST(NulPadding, Is5768ZeroBytes) {
    qvtest::OutputCapture output;
    WriteNulPadding();
    FlushOutput();
    EXPECT_EQ(output.Contents(), kPadding);
}

}  // namespace
