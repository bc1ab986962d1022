// Built with the operation table of another model family than the one of this driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include "filter/job_loop.h"
#include "filter/printer_ops.h"
#include "tests/support/output_capture.h"
#include "tests/support/ppm_page.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"

namespace {

// SetPrinterOps reports the missing set with status 1 and leaves the table entries null, so a
// caller has to check the status before using them.
TEST(OtherModelFamily, HasNoOperationSet) {
    EXPECT_EQ(SetPrinterOps(), 1);
    EXPECT_FALSE(PagesStreamed());
    EXPECT_EQ(gPrinterOps.startJob, nullptr);
    EXPECT_EQ(gPrinterOps.outputBand, nullptr);
}

// The input is a valid page, so the failure can only come from the operation table. Nothing may
// reach the output, not even a job header.
TEST(OtherModelFamily, JobStopsBeforeReadingAPage) {
    qvtest::TempDir dir;
    FilterJob job{};
    job.input = dir.OpenBytes("in.ppm", qvtest::PpmPage(2, 2, 1, 2, 3));
    qvtest::OutputCapture output;
    qvtest::StderrCapture err;
    EXPECT_EQ(RunJob(&job), 1);
    EXPECT_EQ(err.Stop(), "ERROR: Setting function table failed!\n");
    EXPECT_EQ(output.Contents(), "");
    close(job.input);
}

}  // namespace
