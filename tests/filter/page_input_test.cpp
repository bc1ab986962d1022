/*
 * Follows one page of raster from the job input or the spool file, through the shared band buffer,
 * to the printer operations. The fixture sets up a tiny job and installs the operations; the page
 * tests then call ReadPage and compare its status, the recorded calls and the text on standard
 * error. The code under test keeps its state in globals such as copyIndex, spoolFd and bandBuffer,
 * so the fixture resets copyIndex around each test and removes the spool file afterwards. The last
 * tests drive PrepareInput and AllocBandBuffer directly.
 */
#include "filter/page_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "filter/printer_ops.h"
#include "filter_base/band_buffer.h"
#include "filter_base/copy_spool.h"
#include "filter_base/job_outcome.h"
#include "tests/filter/recording_ops.h"
#include "tests/support/files.h"
#include "tests/support/output_capture.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using filtertest::gRecording;
using filtertest::RecordedOps;
using qvtest::StderrCapture;
using qvtest::TempDir;

constexpr int kWidth = 2;
constexpr int kHeight = 3;
// Three bytes per pixel give 2 * 3 * 3 = 18 bytes, which the fixture's band height turns into a
// single band.
constexpr int kPageBytes = kWidth * 3 * kHeight;

// Neighbouring bytes differ, so a shifted or repeated read shows up: a full page from 'a' runs to
// 'r'.
std::string Raster(std::size_t length, char first) {
    std::string raster;
    for (std::size_t i = 0; i < length; ++i) {
        raster += static_cast<char>(first + static_cast<char>(i));
    }
    return raster;
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

class PageInputTest : public testing::Test {
  protected:
    void SetUp() override {
        filtertest::ResetRecording();
        ASSERT_EQ(SetPrinterOps(), 0);
        job_.pageWidth = kWidth;
        job_.pageHeight = kHeight;
        job_.bytesPerLine = kWidth * 3;
        page_.bandHeight = kHeight;
        // Zero is the first print, which reads the job input; with 1 ReadPage takes the page from
        // the spool file.
        copyIndex = 0;
    }
    void TearDown() override {
        ClearPrinterOps();
        RemoveSpoolFile();
        copyIndex = 0;
        // job_ starts zeroed, so 0 means that the test opened no input; closing it would close
        // standard input.
        if (job_.input > 0) {
            close(job_.input);
        }
    }
    void Input(const std::string& bytes) { job_.input = dir_.OpenBytes("input", bytes); }
    // With O_RDONLY the file is still created, but writes to the descriptor fail, which is how a
    // spool error is provoked.
    void OpenSpool(int flags) {
        const std::string path = dir_.File("spool");
        spoolFd = open(path.c_str(), flags | O_CREAT, 0600);
        snprintf(spoolPath, kSpoolPathSize, "%s", path.c_str());
    }

    TempDir dir_;
    qvtest::OutputCapture output_;
    FilterJob job_{};
    PageState page_{};
};

TEST_F(PageInputTest, SendsTheWholePageThroughStartPageAndOutputBand) {
    const std::string raster = Raster(kPageBytes, 'a');
    // ReadPage must take exactly 18 bytes; reading ahead would swallow the start of whatever
    // follows the page.
    Input(raster + "rest");
    EXPECT_EQ(ReadPage(&job_, &page_), 0);
    EXPECT_EQ(RecordedOps(), (std::vector<std::string>{"startPage", "outputBand"}));
    EXPECT_EQ(gRecording.calls[1].band, Bytes(raster));
    EXPECT_EQ(bandBuffer, nullptr);
    char next[4];
    ASSERT_EQ(read(job_.input, next, 4), 4);
    EXPECT_EQ(std::string(next, 4), "rest");
}

TEST_F(PageInputTest, ShortPageIsFilledWithWhite) {
    const std::string raster = Raster(7, 'a');
    Input(raster);
    EXPECT_EQ(ReadPage(&job_, &page_), 0);
    ASSERT_EQ(gRecording.calls.size(), 2u);
    std::vector<std::uint8_t> expected = Bytes(raster);
    expected.resize(kPageBytes, 0xFF);
    EXPECT_EQ(gRecording.calls[1].band, expected);
}

TEST_F(PageInputTest, MissingRasterIsReportedAndNothingIsSent) {
    Input("");
    StderrCapture err;
    // A page without a single byte is reported yet returns 0, and not even startPage is called; a
    // page cut short is filled up instead.
    EXPECT_EQ(ReadPage(&job_, &page_), 0);
    EXPECT_EQ(err.Stop(), "ERROR:   Reading pixels failed\n");
    EXPECT_TRUE(gRecording.calls.empty());
    EXPECT_EQ(bandBuffer, nullptr);
}

TEST_F(PageInputTest, PageWithoutLinesReadsNothing) {
    job_.pageHeight = 0;
    Input("abc");
    EXPECT_EQ(ReadPage(&job_, &page_), 0);
    EXPECT_TRUE(gRecording.calls.empty());
    char next = 0;
    ASSERT_EQ(read(job_.input, &next, 1), 1);
    EXPECT_EQ(next, 'a');
}

TEST_F(PageInputTest, StatusOfOutputBandIsThePageStatus) {
    Input(Raster(kPageBytes, 'a'));
    gRecording.outputBandStatus = 4;
    EXPECT_EQ(ReadPage(&job_, &page_), 4);
    EXPECT_EQ(bandBuffer, nullptr);
}

TEST_F(PageInputTest, FailedStartPageIsReportedAndStopsThePage) {
    Input(Raster(kPageBytes, 'a'));
    gRecording.startPageStatus = 3;
    StderrCapture err;
    EXPECT_EQ(ReadPage(&job_, &page_), 3);
    EXPECT_EQ(err.Stop(), "ERROR: Initializing the printer for new page failed.\n");
    EXPECT_EQ(RecordedOps(), std::vector<std::string>{"startPage"});
    EXPECT_EQ(bandBuffer, nullptr);
}

TEST_F(PageInputTest, OnlyTheLowSixteenBitsOfStartPageCount) {
    Input(Raster(kPageBytes, 'a'));
    // 0x10000 & 0xFFFF is 0, so this nonzero status counts as success and the band is still sent.
    gRecording.startPageStatus = 0x10000;
    EXPECT_EQ(ReadPage(&job_, &page_), 0);
    EXPECT_EQ(RecordedOps(), (std::vector<std::string>{"startPage", "outputBand"}));
}

TEST_F(PageInputTest, FirstPrintFillsTheSpoolFileAndLaterPrintsReadItBack) {
    const std::string raster = Raster(5, 'a');  // short: the white fill is spooled too
    Input(raster);
    OpenSpool(O_RDWR);
    ASSERT_EQ(ReadPage(&job_, &page_), 0);
    std::vector<std::uint8_t> expected = Bytes(raster);
    expected.resize(kPageBytes, 0xFF);
    EXPECT_EQ(Bytes(qvtest::ReadFile(spoolPath)), expected);

    // The first print left the offset at 18, the end of the spool, so it has to be rewound. The
    // input is used up too, so the second band can come from nowhere but the spool.
    lseek(spoolFd, 0, SEEK_SET);
    copyIndex = 1;
    ASSERT_EQ(ReadPage(&job_, &page_), 0);
    ASSERT_EQ(gRecording.calls.size(), 4u);
    EXPECT_EQ(gRecording.calls[3].band, expected);
}

TEST_F(PageInputTest, FailedSpoolWriteIsReportedAndThisPrintGoesOn) {
    Input(Raster(kPageBytes, 'a'));
    OpenSpool(O_RDONLY);
    const std::string path = spoolPath;
    StderrCapture err;
    EXPECT_EQ(ReadPage(&job_, &page_), 0);
    EXPECT_EQ(err.Stop(),
              "ERROR: Writing raster data to temporary file failed,just ONE copy will be "
              "printed!\n");
    EXPECT_EQ(spoolFd, -1);
    EXPECT_FALSE(qvtest::PathExists(path));
    EXPECT_EQ(RecordedOps(), (std::vector<std::string>{"startPage", "outputBand"}));

    copyIndex = 1;
    StderrCapture quiet;
    // With the spool gone a later print has no source: it fails with 1, prints no second message
    // and adds no printer call.
    EXPECT_EQ(ReadPage(&job_, &page_), 1);
    EXPECT_EQ(quiet.Stop(), "");
    EXPECT_EQ(gRecording.calls.size(), 2u);
}

TEST_F(PageInputTest, SpoolFileAtItsEndIsReported) {
    OpenSpool(O_RDWR);
    // 17 of 18 bytes: a page cut short in the spool is an error, while one cut short in the job
    // input is filled with white.
    qvtest::WriteFile(spoolPath, Raster(kPageBytes - 1, 'a'));
    copyIndex = 1;
    StderrCapture err;
    EXPECT_EQ(ReadPage(&job_, &page_), 1);
    EXPECT_EQ(err.Stop(), "ERROR: Reading raster data from temporary file failed!\n");
    EXPECT_TRUE(gRecording.calls.empty());
    EXPECT_EQ(bandBuffer, nullptr);
}

TEST_F(PageInputTest, BandOfZeroWidthIsRefused) {
    job_.bytesPerLine = 0;
    Input(Raster(kPageBytes, 'a'));
    StderrCapture err;
    EXPECT_EQ(ReadPage(&job_, &page_), 1);
    EXPECT_EQ(err.Stop(), "Invalid Parameter(s).\n");
    EXPECT_TRUE(gRecording.calls.empty());
}

TEST_F(PageInputTest, ShortPageAfterAFullOneIsFilledWithWhite) {
    // The page storage is kept between prints: the second page must not show the first.
    const std::string full = Raster(kPageBytes, 'a');
    const std::string part = Raster(4, 'A');
    Input(full + part);
    ASSERT_EQ(ReadPage(&job_, &page_), 0);
    // The second call goes on at byte 18 of the same descriptor and finds 'A' to 'D', so the other
    // 14 bytes must be white.
    ASSERT_EQ(ReadPage(&job_, &page_), 0);
    ASSERT_EQ(gRecording.calls.size(), 4u);
    EXPECT_EQ(gRecording.calls[1].band, Bytes(full));
    std::vector<std::uint8_t> expected = Bytes(part);
    expected.resize(kPageBytes, 0xFF);
    EXPECT_EQ(gRecording.calls[3].band, expected);
}

TEST_F(PageInputTest, BandWithoutLinesEndsThePrint) {
    // Read back from the spool file a band of no lines arrives whole; it must not be asked
    // for again and again.
    OpenSpool(O_RDWR);
    copyIndex = 1;
    page_.bandHeight = 0;
    // A band height of zero passes the buffer's checks, so the page is started and one empty band
    // goes out before the print ends.
    EXPECT_EQ(ReadPage(&job_, &page_), 0);
    EXPECT_EQ(RecordedOps(), (std::vector<std::string>{"startPage", "outputBand"}));
}

TEST_F(PageInputTest, BandOfNegativeSizeCannotBeHad) {
    // 6 bytes per line times -1 lines is a negative size, reported as lack of memory and not as an
    // invalid parameter.
    page_.bandHeight = -1;
    Input(Raster(kPageBytes, 'a'));
    StderrCapture err;
    EXPECT_EQ(ReadPage(&job_, &page_), 1);
    EXPECT_EQ(err.Stop(), "ERROR: Insufficient memory!\n");
    EXPECT_TRUE(gRecording.calls.empty());
}

TEST(PrepareInput, WidensAPipeAndLeavesFilesAlone) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const int before = fcntl(fds[0], F_GETPIPE_SZ);
    PrepareInput(fds[0]);
    const int after = fcntl(fds[0], F_GETPIPE_SZ);
    const int allowed = std::stoi(qvtest::ReadFile("/proc/sys/fs/pipe-max-size"));
    // The wanted size of 1 MiB is limited by the system value, and a pipe that is already larger
    // must not shrink: 65536 before and 1048576 allowed give 1048576.
    EXPECT_EQ(after, std::max(before, std::min(allowed, 1 << 20)));
    close(fds[0]);
    close(fds[1]);

    TempDir dir;
    const int file = dir.OpenBytes("page", "P6");
    PrepareInput(file);
    char magic[2];
    ASSERT_EQ(read(file, magic, 2), 2);
    EXPECT_EQ(std::string(magic, 2), "P6");
    close(file);
}

TEST(BandBuffer, IsReleasedAtAnyTime) {
    bool zero = false;
    ASSERT_EQ(AllocBandBuffer(6, 2, &zero), 0);
    ASSERT_NE(bandBuffer, nullptr);
    FreeBandBuffer();
    EXPECT_EQ(bandBuffer, nullptr);
    FreeBandBuffer();
    EXPECT_EQ(bandBuffer, nullptr);
}

// A band is said to be zero only when it is; one written before is handed out as not known zero.
TEST(BandBuffer, IsKnownZeroOnlyWhenItIs) {
    // Each size comes twice: the first request for 42 or 54 bytes gets new storage, the second
    // gets the storage that was kept after the release.
    const struct {
        std::int16_t lines;
        bool fresh;  // a new size: new storage
    } kSteps[] = {{7, true}, {7, false}, {9, true}, {9, false}};
    for (const auto& step : kSteps) {
        // Starts as the opposite of the expected value, so a call that leaves the flag alone fails
        // the check.
        bool zero = !step.fresh;
        ASSERT_EQ(AllocBandBuffer(6, step.lines, &zero), 0);
        EXPECT_EQ(zero, step.fresh) << step.lines << " lines";
        if (zero) {
            for (int i = 0; i < 6 * step.lines; ++i) {
                ASSERT_EQ(bandBuffer[i], 0) << step.lines << " lines, byte " << i;
            }
        }
        // Leaves the storage dirty, so that the next step with the same size gets a band that
        // really is not zero.
        std::memset(bandBuffer, 0xAB, static_cast<std::size_t>(6 * step.lines));
        FreeBandBuffer();
    }
}

struct BandCase {
    std::int32_t bytesPerLine;
    std::int16_t lines;
    const char* message;  // nullptr: the band is allocated
};

void PrintTo(const BandCase& c, std::ostream* os) {
    *os << c.bytesPerLine << " bytes x " << c.lines << " lines";
}

class BandBufferCases : public testing::TestWithParam<BandCase> {};

TEST_P(BandBufferCases, MessageAndResult) {
    const BandCase& c = GetParam();
    StderrCapture err;
    bool zero = false;
    const int result = AllocBandBuffer(c.bytesPerLine, c.lines, &zero);
    const std::string text = err.Stop();
    if (c.message == nullptr) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(text, "");
        EXPECT_NE(bandBuffer, nullptr);
    } else {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(text, c.message);
        EXPECT_EQ(bandBuffer, nullptr);
    }
    FreeBandBuffer();
}

// A line length of zero is caught before the signs are looked at, so 0 x -2 is an invalid
// parameter. After that each factor is judged by itself: -6 x -2 gives 12 and -6 x 0 gives 0, yet
// both are refused. Six bytes by 0 lines is allowed and must still give a pointer that is not
// null.
INSTANTIATE_TEST_SUITE_P(BandBuffer, BandBufferCases,
                         testing::Values(BandCase{0, 2, "Invalid Parameter(s).\n"},
                                         BandCase{0, -2, "Invalid Parameter(s).\n"},
                                         BandCase{-6, 2, "ERROR: Insufficient memory!\n"},
                                         BandCase{-6, 32767, "ERROR: Insufficient memory!\n"},
                                         BandCase{6, -1, "ERROR: Insufficient memory!\n"},
                                         BandCase{-6, 0, "ERROR: Insufficient memory!\n"},
                                         BandCase{-6, -2, "ERROR: Insufficient memory!\n"},
                                         BandCase{6, 0, nullptr}));

}  // namespace
