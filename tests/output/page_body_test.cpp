/*
 * Checks the records that OutputBand writes for a page body, byte by byte. Small pages are built
 * from letters, put in the band buffer and coded, and the bytes that reach the captured sink are
 * compared with records written out by hand. The cases cover the merging of equal lines, grey and
 * colour output, the turned walk for back sides and envelopes, and a write that fails. The
 * fixture's page and work records live for a whole test, so flags and header counts set before a
 * call steer it.
 */
#include "output/page_body.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "filter_base/band_buffer.h"
#include "filter_base/job_outcome.h"
#include "filter_base/output_sink.h"
#include "settings/error_report.h"
#include "tests/output/test_pages.h"
#include "tests/support/output_capture.h"

namespace {

using qvtest::OutputCapture;

// Page of 4-pixel lines; line y has the colour of its letter: W white, R red, B a blue-grey
// with the same grey as red (76), K black.
RgbPage LinesPage(const std::string& letters) {
    RgbPage page{4, static_cast<unsigned>(letters.size()),
                 std::vector<std::uint8_t>(letters.size() * 12)};
    for (unsigned y = 0; y < page.height; ++y) {
        std::uint8_t colour[3] = {0, 0, 0};
        switch (letters[y]) {
            case 'W':
                std::memset(colour, 0xFF, 3);
                break;
            case 'R':
                colour[0] = 255;
                break;
            case 'B':
                colour[0] = 76;
                colour[1] = 76;
                colour[2] = 77;
                break;
            default:
                break;
        }
        for (unsigned x = 0; x < 4; ++x) {
            std::memcpy(page.Line(y) + 3 * x, colour, 3);
        }
    }
    return page;
}

// Records of 4-pixel one-colour lines: repeat byte, 0x03, the pixel.
std::vector<std::uint8_t> WhiteRecord(int repeat) {
    // The repeat byte is the number of equal lines less one, and 0x03 is the run of four pixels
    // less one.
    return Bytes({repeat, 0x03, 0xFF, 0xFF, 0xFF});
}
std::vector<std::uint8_t> RedRecord(int repeat) {
    return Bytes({repeat, 0x03, 0xFF, 0x00, 0x00});
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> records) {
    std::vector<std::uint8_t> all;
    for (const auto& record : records) {
        all.insert(all.end(), record.begin(), record.end());
    }
    return all;
}

class OutputBandTest : public ::testing::Test {
  protected:
    OutputBandTest() { page_.work = &work_; }

    std::vector<std::uint8_t> Body(const RgbPage& raster, FilterJob job, int expectedStatus = 0) {
        // band has to stay alive until OutputBand has read the lines. Take then flushes the sink
        // and empties the file, so each call returns its own page only.
        const BandPage band(raster);
        EXPECT_EQ(OutputBand(&job, &page_), expectedStatus);
        return capture_.Take();
    }
    std::vector<std::uint8_t> Body(const RgbPage& raster, std::int16_t colorMode = 1) {
        return Body(raster, PageJob(raster, colorMode));
    }

    JobWork work_{1};
    PageState page_{};
    OutputCapture capture_;
};

// The repeat byte can stand for 256 lines at most, so 300 lines give 0xFF for the first 256 and
// 0x2B, 43, for the other 44. A count of exactly 512 must not leave an empty third record.
TEST_F(OutputBandTest, EqualLinesMergeIntoRecordsOf256AtMost) {
    const struct {
        std::size_t lines;
        std::vector<std::uint8_t> records;
    } kCases[] = {
        {1, WhiteRecord(0x00)},
        {2, WhiteRecord(0x01)},
        {255, WhiteRecord(0xFE)},
        {256, WhiteRecord(0xFF)},
        {257, Join({WhiteRecord(0xFF), WhiteRecord(0x00)})},
        {300, Join({WhiteRecord(0xFF), WhiteRecord(0x2B)})},
        {512, Join({WhiteRecord(0xFF), WhiteRecord(0xFF)})},
        {513, Join({WhiteRecord(0xFF), WhiteRecord(0xFF), WhiteRecord(0x00)})},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Body(LinesPage(std::string(c.lines, 'W'))), c.records) << c.lines;
    }
}

TEST_F(OutputBandTest, OnlyNeighbouringLinesMerge) {
    EXPECT_EQ(Body(LinesPage("WRW")), Join({WhiteRecord(0), RedRecord(0), WhiteRecord(0)}));
    EXPECT_EQ(Body(LinesPage("WWRRRW")), Join({WhiteRecord(1), RedRecord(2), WhiteRecord(0)}));
}

// In RBRW the first three lines give grey 76 and share the repeat byte 0x02; white becomes 254,
// not 255, and starts a record of its own.
TEST_F(OutputBandTest, GreyLinesMergeWhenTheirGreysAreEqual) {
    // Red and the blue-grey differ in colour but both give grey 76.
    EXPECT_EQ(Body(LinesPage("RBRW"), 0),
              Join({Bytes({0x02, 0x03, 76}), Bytes({0x00, 0x03, 254})}));
    EXPECT_EQ(Body(LinesPage("RB"), 1), Join({RedRecord(0), Bytes({0x00, 0x03, 76, 76, 77})}));
    // Auto colour codes a colour body like full colour.
    EXPECT_EQ(Body(LinesPage("RB"), 2), Body(LinesPage("RB"), 1));
}

TEST_F(OutputBandTest, GreyRunOf257DifferentColourLines) {
    // After a full record the next line starts anew, whatever its grey.
    std::string letters;
    for (int i = 0; i < 257; ++i) {
        letters += i % 2 == 0 ? 'R' : 'B';
    }
    EXPECT_EQ(Body(LinesPage(letters), 0),
              Join({Bytes({0xFF, 0x03, 76}), Bytes({0x00, 0x03, 76})}));
}

TEST_F(OutputBandTest, BlankPageAndEmptyPageGiveNoBytes) {
    page_.flags = kPageBlank;
    EXPECT_TRUE(Body(LinesPage("WRW")).empty());
    page_.flags = 0;
    RgbPage raster = LinesPage("W");
    FilterJob job = PageJob(raster, 1);
    job.pageHeight = 0;
    EXPECT_TRUE(Body(raster, job).empty());
}

TEST_F(OutputBandTest, WalkOrderBySideAndPaper) {
    // Line 0 is red then white, line 1 all white, line 2 white then black: distinct lines whose
    // reversal is visible.
    RgbPage raster = LinesPage("WWK");
    std::memcpy(raster.Line(0), "\xFF\x00\x00", 3);
    // One red pixel has the run byte 0x00 and three white ones have 0x02. The turned line has the
    // same runs in reverse order, with the bytes inside each pixel kept in order.
    const std::vector<std::uint8_t> line0 =
        Bytes({0x00, 0x00, 0xFF, 0x00, 0x00, 0x02, 0xFF, 0xFF, 0xFF});
    const std::vector<std::uint8_t> line0Turned =
        Bytes({0x00, 0x02, 0xFF, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0x00});
    const std::vector<std::uint8_t> line1 = WhiteRecord(0);
    const std::vector<std::uint8_t> line2 = Bytes({0x00, 0x03, 0x00, 0x00, 0x00});
    const std::vector<std::uint8_t> topDown = Join({line0, line1, line2});
    const std::vector<std::uint8_t> turned = Join({line2, line1, line0Turned});
    // headersWritten counts the page in hand as well, so with duplex 2 an even count is a back
    // side and is turned. With duplex 0 and 1 a count of 2 changes nothing, and papers 73 and 80
    // are turned at odd counts too.
    const struct {
        std::int16_t duplex;
        std::int16_t paperCode;
        std::uint32_t headersWritten;
        const std::vector<std::uint8_t>& body;
    } kCases[] = {
        {2, 9, 1, topDown}, {2, 9, 2, turned},  {2, 9, 3, topDown},  {2, 9, 4, turned},
        {1, 9, 2, topDown}, {0, 9, 2, topDown}, {0, 73, 1, turned},  {0, 80, 1, turned},
        {1, 73, 2, turned}, {2, 80, 3, turned}, {0, 74, 2, topDown},
    };
    for (const auto& c : kCases) {
        FilterJob job = PageJob(raster, 1);
        job.duplex = c.duplex;
        job.paperCode = c.paperCode;
        work_.pageHeaderCount = c.headersWritten;
        EXPECT_EQ(Body(raster, job), c.body)
            << "duplex " << c.duplex << " paper " << c.paperCode << " count " << c.headersWritten;
    }
}

TEST_F(OutputBandTest, TurnedGreyPage) {
    RgbPage raster = LinesPage("WK");
    std::memcpy(raster.Line(0), "\xFF\x00\x00", 3);
    FilterJob job = PageJob(raster, 0);
    job.paperCode = 80;
    EXPECT_EQ(Body(raster, job),
              Join({Bytes({0x00, 0x03, 0x00}), Bytes({0x00, 0x02, 254, 0x00, 76})}));
}

TEST_F(OutputBandTest, LineCursorFollowsTheWalk) {
    const RgbPage raster = LinesPage("WRK");
    const BandPage band(raster);
    FilterJob job = PageJob(raster, 1);
    EXPECT_EQ(OutputBand(&job, &page_), 0);
    EXPECT_EQ(page_.currentLine, bandBuffer + 2 * 12);
    job.paperCode = 73;
    EXPECT_EQ(OutputBand(&job, &page_), 0);
    EXPECT_EQ(page_.currentLine, bandBuffer);
}

TEST_F(OutputBandTest, FailedWriteStopsThePageAndTheJob) {
    // The body of a noise page is far larger than the sink's buffer, so writes happen while
    // the page is coded.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    // From here the sink writes to a device that refuses each write for want of space, and the
    // capture's own file stays empty.
    OpenOutput(full);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(
        Body(NoisePage(1000, 300, 5), PageJob(NoisePage(1000, 300, 5), 1), kErrPrintPhase).empty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: error occurred at print phase !!\n");
    // The failure outlives the descriptor: the Body call after close has to fail by this recorded
    // status, without trying to write.
    EXPECT_EQ(JobFailureStatus(), kErrPrintPhase);
    close(full);

    // Nothing more reaches the printer, not even a later page.
    EXPECT_TRUE(Body(LinesPage("WW"), PageJob(LinesPage("WW"), 1), kErrPrintPhase).empty());
}

}  // namespace
