// Built with the operation table of another model family than the one of this driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include "job_loop.h"
#include "output_capture.h"
#include "ppm_page.h"
#include "printer_ops.h"
#include "stderr_capture.h"
#include "temp_dir.h"

namespace {

TEST(OtherModelFamily, HasNoOperationSet) {
    EXPECT_EQ(SetPrinterOps(), 1);
    EXPECT_EQ(gPrinterOps.startJob, nullptr);
    EXPECT_EQ(gPrinterOps.outputBand, nullptr);
}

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
