// A termination request that is waiting when the page path reaches a safe point stops the page
// there; the job's end then writes padding and footer, exit status 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "filter/job_end.h"
#include "filter/printer_ops.h"
#include "filter_base/output_sink.h"
#include "filter_base/termination.h"
#include "output/page_body.h"
#include "output/page_header.h"
#include "output/pjl_framing.h"
#include "settings/param_ops.h"
#include "settings/param_table.h"
#include "tests/output/test_pages.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kUel = "\x1B%-12345X";

class SafePointTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The child must see the path made here, so it is forked, not started anew.
        GTEST_FLAG_SET(death_test_style, "fast");
        path_ = dir_.WriteFile("output", "");
    }

    // In the child: output to the file, the footer operation installed, a request waiting.
    void PrepareChild() const {
        const int fd = open(path_.c_str(), O_WRONLY | O_TRUNC);
        OpenOutput(fd);
        unsetenv("TITLE");
        gPrinterOps.endJob = EndJob;
        InstallTerminationHandler();
    }

    std::string Written() const { return qvtest::ReadFile(path_); }

    qvtest::TempDir dir_;
    std::string path_;
};

const std::string kPaddingAndFooter = std::string(5768, '\0') + kUel + kUel;

TEST_F(SafePointTest, RequestBeforeThePageHeader) {
    EXPECT_EXIT(
        {
            PrepareChild();
            const RgbPage raster = NoisePage(8, 4, 1);
            const BandPage band(raster);
            FilterJob job = PageJob(raster, 1);
            JobWork work{};
            PageState page{};
            page.work = &work;
            std::raise(SIGTERM);
            StartPage(&job, &page);
            std::_Exit(EndStartedJob());
        },
        ::testing::ExitedWithCode(0), "");
    const std::string written = Written();
    EXPECT_TRUE(written == kPaddingAndFooter) << written.size() << " bytes written";
}

TEST_F(SafePointTest, RequestBeforeTheFirstRecord) {
    EXPECT_EXIT(
        {
            PrepareChild();
            const RgbPage raster = NoisePage(8, 4, 1);
            const BandPage band(raster);
            FilterJob job = PageJob(raster, 1);
            JobWork work{};
            PageState page{};
            page.work = &work;
            StartPage(&job, &page);
            std::raise(SIGTERM);
            std::_Exit(OutputBand(&job, &page) != 0 ? EndStartedJob() : 3);
        },
        ::testing::ExitedWithCode(0), "");
    FilterJob job{};
    job.pageWidth = 8;
    job.pageHeight = 4;
    job.colorMode = 1;
    const PageHeader header = BuildPageHeader(job);
    const std::string written = Written();
    EXPECT_TRUE(written == std::string(header.begin(), header.end()) + kPaddingAndFooter)
        << written.size() << " bytes written";
}

}  // namespace
