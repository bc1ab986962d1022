/*
 * Checks that SetPrinterOps fills the shared table of printer operations with the output
 * functions, leaving the extra entry null, and that ClearPrinterOps empties it again and makes
 * PagesStreamed false.
 */
#include "filter/printer_ops.h"

#include <gtest/gtest.h>

#include "output/page_body.h"
#include "output/page_header.h"
#include "output/pjl_framing.h"

namespace {

TEST(PrinterOps, ModelFamilyFiveInstallsTheOutputOperations) {
    ASSERT_EQ(SetPrinterOps(), 0);
    EXPECT_EQ(gPrinterOps.startJob, &StartJob);
    EXPECT_EQ(gPrinterOps.endJob, &EndJob);
    EXPECT_EQ(gPrinterOps.startPage, &StartPage);
    EXPECT_EQ(gPrinterOps.endPage, &EndPage);
    EXPECT_EQ(gPrinterOps.outputBand, &OutputBand);
    EXPECT_EQ(gPrinterOps.extra, nullptr);
    // Called without a job or page: the operation must succeed without needing either.
    EXPECT_EQ(EndPage(nullptr, nullptr), 0);
    EXPECT_TRUE(PagesStreamed());

    ClearPrinterOps();
    EXPECT_FALSE(PagesStreamed());
    EXPECT_EQ(gPrinterOps.startJob, nullptr);
    EXPECT_EQ(gPrinterOps.endJob, nullptr);
    EXPECT_EQ(gPrinterOps.startPage, nullptr);
    EXPECT_EQ(gPrinterOps.endPage, nullptr);
    EXPECT_EQ(gPrinterOps.outputBand, nullptr);
    EXPECT_EQ(gPrinterOps.extra, nullptr);
}

}  // namespace
