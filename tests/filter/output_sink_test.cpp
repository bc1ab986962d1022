/*
 * Checks the buffered output of the filter together with the job status it feeds. WriteOutput
 * returns 1 for accepted data and 0 once the output has stopped, while FlushOutput returns 0 or a
 * failure. Sink and status are shared by the whole process, so each test redirects the sink first.
 */
#include "filter_base/output_sink.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "filter_base/job_outcome.h"
#include "tests/support/descriptors.h"
#include "tests/support/output_capture.h"
#include "tests/support/stderr_capture.h"

namespace {

using qvtest::StderrCapture;

constexpr char kWriteFailed[] = "Error: error occurred at print phase !!\n";

TEST(OutputSink, BuffersUntilFlushed) {
    qvtest::OutputCapture output;
    EXPECT_EQ(WriteOutput("abc", 3), 1);
    // A length of 0 succeeds and adds nothing, so "def" never shows up.
    EXPECT_EQ(WriteOutput("def", 0), 1);
    EXPECT_EQ(output.Contents(), "");
    EXPECT_EQ(FlushOutput(), 0);
    EXPECT_EQ(output.Contents(), "abc");
    EXPECT_EQ(FlushOutput(), 0);
    EXPECT_EQ(JobFailureStatus(), 0);
}

TEST(OutputSink, KeepsTheOrderOfSmallAndLargeBlocks) {
    qvtest::OutputCapture output;
    std::string expected;
    // Small blocks wait while large ones may not, and they must not overtake each other. The fill
    // letter depends on the length so far and differs for all six blocks, so a swap is noticed.
    for (const std::size_t size : {7u, 300000u, 5u, 131072u, 131067u, 1u}) {
        const std::string block(size, static_cast<char>('a' + expected.size() % 26));
        expected += block;
        ASSERT_EQ(WriteOutput(block.data(), block.size()), 1);
    }
    ASSERT_EQ(FlushOutput(), 0);
    EXPECT_EQ(output.Contents(), expected);
}

// The sink pointed at a pipe whose reading end is closed.
class BrokenPipe {
  public:
    BrokenPipe() {
        // Otherwise the first write to the pipe would end the process instead of failing.
        signal(SIGPIPE, SIG_IGN);
        pipe_.read.reset();
    }

  private:
    qvtest::Pipe pipe_ = qvtest::MakePipe();
    qvtest::SinkRedirect redirect_{pipe_.write.get()};
};

TEST(OutputSink, FirstFailedWriteIsReportedOnceAndStopsTheOutput) {
    BrokenPipe pipe;
    StderrCapture err;
    // Three bytes are only buffered, so this succeeds and the broken pipe is first noticed by the
    // flush.
    EXPECT_EQ(WriteOutput("abc", 3), 1);
    EXPECT_NE(FlushOutput(), 0);
    EXPECT_EQ(JobFailureStatus(), 10);
    EXPECT_EQ(WriteOutput("abc", 3), 0);
    const std::string large(200000, 'x');
    EXPECT_EQ(WriteOutput(large.data(), large.size()), 0);
    EXPECT_NE(FlushOutput(), 0);
    EXPECT_EQ(err.Stop(), kWriteFailed);
}

// A block of 200000 bytes is written without waiting for a flush, so the call itself returns 0.
TEST(OutputSink, LargeBlockFailsAtOnce) {
    BrokenPipe pipe;
    StderrCapture err;
    const std::string large(200000, 'x');
    EXPECT_EQ(WriteOutput(large.data(), large.size()), 0);
    EXPECT_EQ(JobFailureStatus(), 10);
    EXPECT_EQ(err.Stop(), kWriteFailed);
}

TEST(OutputSink, EarlierJobFailureKeepsTheOutputOpenAndWins) {
    qvtest::OutputCapture output;
    RecordJobFailure(9);
    EXPECT_EQ(WriteOutput("abc", 3), 1);
    EXPECT_EQ(FlushOutput(), 0);
    EXPECT_EQ(output.Contents(), "abc");
    qvtest::StopSink();
    // The status recorded first stays: stopping the sink does not replace the 9, and the flush
    // returns it too.
    EXPECT_EQ(JobFailureStatus(), 9);
    EXPECT_EQ(WriteOutput("abc", 3), 0);
    EXPECT_EQ(FlushOutput(), 9);
}

TEST(OutputSink, OpeningForgetsThatTheOutputStopped) {
    qvtest::OutputCapture output;
    qvtest::StopSink();
    EXPECT_TRUE(OutputStopped());
    EXPECT_EQ(WriteOutput("abc", 3), 0);
    // Reopening the output and clearing the outcome together bring the sink back to a fresh state
    // on the same descriptor.
    OpenOutput(output.fd());
    ClearJobOutcome();
    EXPECT_FALSE(OutputStopped());
    EXPECT_EQ(JobFailureStatus(), 0);
    EXPECT_EQ(WriteOutput("abc", 3), 1);
    EXPECT_EQ(FlushOutput(), 0);
    EXPECT_EQ(output.Contents(), "abc");
}

}  // namespace
