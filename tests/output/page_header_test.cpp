/*
 * Checks the raster header that StartPage writes before a page body, and the test that drops white
 * pages. BuildPageHeader is compared at single offsets and with the header that libcups produces.
 * The other cases mostly select a QVSkipBlank item, start a page and look at the bytes written,
 * the blank flag in the page record and the header count. That count has to grow only with headers
 * that reach the sink, since the page body takes the side of a duplex sheet from it.
 */
#include "output/page_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "filter_base/band_buffer.h"
#include "filter_base/output_sink.h"
#include "output/blank_page.h"
#include "settings/error_report.h"
#include "settings/param_ops.h"
#include "settings/param_table.h"
#include "tests/output/cups_encoder.h"
#include "tests/output/test_pages.h"
#include "tests/support/output_capture.h"

namespace {

using qvtest::OutputCapture;

class PageHeaderTest : public ::testing::Test {
  protected:
    PageHeaderTest() { page_.work = &work_; }

    // Selects a QVSkipBlank item (or none, index -1) in the settings of the jobs that follow.
    void SelectSkipBlank(const char* valueName) {
        if (valueName != nullptr) {
            EXPECT_EQ(SetParamItem(kRowSkipBlank, valueName, &settings_, 0), 0);
        } else {
            // An index of -1 is the state with no item selected, which the blank test meets as a
            // third case beside ON and OFF.
            settings_.pParamTable[kRowSkipBlank].nIndex = -1;
        }
    }

    // StartPage on the page; returns what it wrote.
    std::vector<std::uint8_t> Start(const RgbPage& raster, std::int16_t colorMode) {
        const BandPage band(raster);
        FilterJob job = PageJob(raster, colorMode);
        // The settings are copied here, so SelectSkipBlank counts only when called before Start.
        job.settings = settings_;
        job.paperWidth = 595;
        job.paperHeight = 842;
        EXPECT_EQ(StartPage(&job, &page_), 0);
        return capture_.Take();
    }

    RcInfo settings_;
    JobWork work_{};
    PageState page_{};
    OutputCapture capture_;
};

TEST_F(PageHeaderTest, ColourHeaderFieldByField) {
    SelectSkipBlank("OFF");
    const std::vector<std::uint8_t> header = Start(NoisePage(1000, 14, 1), 1);
    EXPECT_EQ(header, LiteralPageHeader(595, 842, 1000, 14, true));
    EXPECT_EQ(work_.pageHeaderCount, 1u);
}

TEST_F(PageHeaderTest, ExampleBytesOfA1000PixelPage) {
    // bytesPerLine stays 0 here, yet offset 392 holds 3000 (0x0BB8), so the header works it out as
    // 1000 pixels times 3. Numbers are stored with the high byte first: 1000 is 00 00 03 E8.
    FilterJob job{};
    job.pageWidth = 1000;
    job.pageHeight = 1400;
    job.colorMode = 1;
    const PageHeader header = BuildPageHeader(job);
    const auto at = [&header](std::size_t offset) {
        return std::vector<std::uint8_t>(header.begin() + offset, header.begin() + offset + 4);
    };
    EXPECT_EQ(at(372), Bytes({0x00, 0x00, 0x03, 0xE8}));
    EXPECT_EQ(at(376), Bytes({0x00, 0x00, 0x05, 0x78}));
    EXPECT_EQ(at(392), Bytes({0x00, 0x00, 0x0B, 0xB8}));
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.begin() + 10),
              Bytes({0x50, 0x77, 0x67, 0x52, 0x61, 0x73, 0x74, 0x65, 0x72, 0x00}));
}

TEST_F(PageHeaderTest, AutoColourGivesTheColourHeaderAndMonoTheGreyOne) {
    SelectSkipBlank("OFF");
    EXPECT_EQ(Start(NoisePage(7, 3, 2), 2), LiteralPageHeader(595, 842, 7, 3, true));
    EXPECT_EQ(Start(NoisePage(7, 3, 2), 0), LiteralPageHeader(595, 842, 7, 3, false));
    EXPECT_EQ(work_.pageHeaderCount, 2u);
}

TEST_F(PageHeaderTest, NegativeFieldsKeepTheirSign) {
    FilterJob job{};
    job.paperWidth = -2;
    job.pageWidth = 5;
    job.colorMode = 1;
    const PageHeader header = BuildPageHeader(job);
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin() + 352, header.begin() + 356),
              Bytes({0xFF, 0xFF, 0xFF, 0xFE}));
}

TEST_F(PageHeaderTest, EqualsTheHeaderOfLibcupsButForAlternatePrimary) {
    for (const bool colour : {true, false}) {
        const RgbPage raster = NoisePage(2550, 3, 4);
        FilterJob job = PageJob(raster, colour ? 1 : 0);
        job.paperWidth = 612;
        job.paperHeight = 792;
        const PageHeader ours = BuildPageHeader(job);
        // libcups gets the lines in the form they are printed, three bytes a pixel in colour and
        // one in grey; its header has to match ours in both.
        const std::vector<std::uint8_t> lines = colour ? raster.pixels : GrayRaster(raster);
        const CupsPage cups = CupsEncodePage(lines, 2550, 3, colour ? 3 : 1, 612, 792);
        ASSERT_TRUE(cups.encoded);
        std::vector<std::uint8_t> expected = cups.header;
        expected[480] = expected[481] = expected[482] = expected[483] =
            0;  // AlternatePrimary: libcups fills it in, the printer not
        EXPECT_EQ(std::vector<std::uint8_t>(ours.begin(), ours.end()), expected) << colour;
    }
}

TEST_F(PageHeaderTest, WhitePageIsDroppedWhenSkippingBlanks) {
    SelectSkipBlank("ON");
    EXPECT_TRUE(Start(PlainPage(100, 20, 0xFF, 0xFF, 0xFF), 1).empty());
    // A dropped page must not be counted, or the next page of a duplex job would be taken for the
    // other side.
    EXPECT_EQ(work_.pageHeaderCount, 0u);
    EXPECT_EQ(page_.flags & kPageBlank, kPageBlank);
}

TEST_F(PageHeaderTest, WhitePageIsPrintedWhenNotSkippingBlanks) {
    SelectSkipBlank("OFF");
    page_.flags = kPageBlank;  // left from an earlier page
    EXPECT_EQ(Start(PlainPage(100, 20, 0xFF, 0xFF, 0xFF), 1).size(), kPageHeaderSize);
    EXPECT_EQ(work_.pageHeaderCount, 1u);
    EXPECT_EQ(page_.flags & kPageBlank, 0);
}

TEST_F(PageHeaderTest, ANonWhiteByteAnywhereMakesThePagePrinted) {
    SelectSkipBlank("ON");
    RgbPage page = PlainPage(37, 11, 0xFF, 0xFF, 0xFF);
    const std::size_t size = page.pixels.size();
    // The raster has 37 * 11 * 3 = 1221 bytes. The places lie at the ends, in the middle, on both
    // sides of the border at byte 64 and on both sides of the start of the last 8 bytes, where a
    // scan in blocks could miss one.
    for (const std::size_t at : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64},
                                 size / 2, size - 9, size - 8, size - 2, size - 1}) {
        page.pixels[at] = 0xFE;
        page_.flags = kPageBlank;
        EXPECT_EQ(Start(page, 1).size(), kPageHeaderSize) << at;
        EXPECT_EQ(page_.flags & kPageBlank, 0) << at;
        page.pixels[at] = 0xFF;
    }
    EXPECT_EQ(work_.pageHeaderCount, 9u);
}

TEST_F(PageHeaderTest, NoSkipBlankSelectionLeavesTheFlagAlone) {
    SelectSkipBlank(nullptr);
    page_.flags = kPageBlank;
    const RgbPage white = PlainPage(10, 10, 0xFF, 0xFF, 0xFF);
    const BandPage band(white);
    FilterJob job = PageJob(white, 1);
    job.settings = settings_;
    EXPECT_EQ(TestBlankPage(&job, &page_), 0);
    EXPECT_EQ(page_.flags, kPageBlank);
}

TEST_F(PageHeaderTest, BlankTestScansExactlyTheRaster) {
    // Every length, with the single non-white byte at every place, the last one included.
    std::vector<std::uint8_t> data(300, 0xFF);
    for (std::size_t length = 0; length <= 200; ++length) {
        // Fewer than four bytes are never white, even when all are 0xFF. The zero byte placed at
        // data[length] further down stays inside the 300 bytes, as length ends at 200.
        EXPECT_EQ(IsWhiteRaster(data.data(), length), length >= 4) << length;
        for (std::size_t at = 0; at < length; ++at) {
            data[at] = 0x00;
            EXPECT_FALSE(IsWhiteRaster(data.data(), length)) << length << " at " << at;
            data[at] = 0xFF;
        }
        // Bytes beyond the raster do not count.
        data[length] = 0x00;
        EXPECT_EQ(IsWhiteRaster(data.data(), length), length >= 4) << length;
        data[length] = 0xFF;
    }
}

TEST_F(PageHeaderTest, RasterOfFewerThanFourBytesIsNeverBlank) {
    SelectSkipBlank("ON");
    // One pixel is 3 bytes and prints; two pixels are 6 bytes and are dropped.
    EXPECT_EQ(Start(PlainPage(1, 1, 0xFF, 0xFF, 0xFF), 1).size(), kPageHeaderSize);
    EXPECT_EQ(Start(PlainPage(2, 1, 0xFF, 0xFF, 0xFF), 1).empty(), true);
}

TEST_F(PageHeaderTest, FailedHeaderWriteIsNotCounted) {
    SelectSkipBlank("OFF");
    // StartPage still returns 0, which Start checks, so the failed write shows only in the missing
    // bytes and in the header count.
    qvtest::StopSink();
    EXPECT_TRUE(Start(NoisePage(5, 5, 3), 1).empty());
    EXPECT_EQ(work_.pageHeaderCount, 0u);
}

}  // namespace
