// The inspector's reader against jobs whose raster part libcups' PWG writer produced, against
// hand-made faults, and against cut and damaged streams.

#include "tools/job_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/pwg_writer.h"
#include "tests/tools/page_header.h"

namespace qvjob {
namespace {

const std::string kUelText = "\x1b%-12345X";
// Six PJL lines, the last with index 5. The newline after it ends the header, so kHeader.size() is
// the offset at which "RaS2" starts.
const std::string kHeader = kUelText +
                            "@PJL \n@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n"
                            "@PJL SET HOLDKEY=1234\n@PJL JOBSETTINGLOG DRIVER=I000403611"
                            "00000001"
                            "0002"
                            "0009"
                            "0002"
                            "0000"
                            "0007\n"
                            "@PJL ENTER LANGUAGE=PWGRASTER\n";
// One PJL line between two UELs. It ends in CR LF, unlike the header lines, and the reader is
// expected to return its text without either byte.
const std::string kFooter = kUelText + "@PJL EOJ NAME=\"doc\"\r\n" + kUelText;

struct TestPage {
    unsigned width;
    unsigned height;
    unsigned colours;
    std::vector<std::uint8_t> pixels;
};

// Runs of equal pixels, noise and repeated lines, so that every kind of record appears.
TestPage MakePage(unsigned width, unsigned height, unsigned colours, unsigned seed) {
    // A fixed seed gives the same page in every run, as the standard defines the output of
    // mt19937.
    TestPage page{width, height, colours, {}};
    std::mt19937 random(seed);
    // Declared outside the loop so that it still holds the previous line when a line is to be
    // repeated.
    std::vector<std::uint8_t> line(width * colours);
    for (unsigned y = 0; y < height; ++y) {
        if (y % 7 != 3) {  // every seventh line repeats the one above
            for (unsigned x = 0; x < width; ++x) {
                for (unsigned c = 0; c < colours; ++c) {
                    line[x * colours + c] = (x / 9) % 3 == 0
                                                ? static_cast<std::uint8_t>(random())
                                                : static_cast<std::uint8_t>(40 * c + y / 5);
                }
            }
        }
        page.pixels.insert(page.pixels.end(), line.begin(), line.end());
    }
    return page;
}

// The raster stream ("RaS2" and the pages) as libcups writes it.
std::string WritePwg(const std::vector<TestPage>& pages) {
    std::vector<qvtest::PwgPage> pwgPages;
    for (const TestPage& p : pages) {
        // The pixels are only referred to, so the TestPage objects must stay alive until
        // CupsWritePwg returns.
        pwgPages.push_back({.width = p.width,
                            .height = p.height,
                            .bytesPerPixel = p.colours,
                            .paperWidth = 595,
                            .paperHeight = 842,
                            .mediaType = "",
                            .pixels = p.pixels});
    }
    const std::optional<std::vector<std::uint8_t>> stream = qvtest::CupsWritePwg(pwgPages);
    // EXPECT does not leave the function: a refusal is recorded here, and the empty string then
    // lets the caller's own checks fail too.
    EXPECT_TRUE(stream.has_value());
    return stream ? std::string(stream->begin(), stream->end()) : std::string();
}

// A view into s, valid only while s lives and is not changed.
std::span<const std::uint8_t> Bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// What one call of ReadJob left behind. rasters gets an entry only when the end callback runs for
// a page, so it can be shorter than the list of pages.
struct Decoded {
    bool ok;
    JobInfo job;
    StreamError error;
    std::vector<std::vector<std::uint8_t>> rasters;
};

Decoded Decode(const std::string& stream) {
    Decoded d;
    // Lines of a page that turns out malformed are dropped with it.
    std::vector<std::uint8_t> raster;
    // The callbacks share one buffer: begin empties it, line appends to it, end stores a copy in
    // rasters. They hold references to locals of this function, so the sink must not outlive the
    // call.
    PageSink sink;
    sink.begin = [&](const PageInfo&) {
        raster.clear();
        return true;
    };
    sink.line = [&](std::span<const std::uint8_t> line) {
        raster.insert(raster.end(), line.begin(), line.end());
        return true;
    };
    sink.end = [&](const PageInfo&) {
        d.rasters.push_back(raster);
        return true;
    };
    d.ok = ReadJob(Bytes(stream), &d.job, &d.error, sink);
    return d;
}

// Round trip: what libcups encoded must come back byte for byte, with page data and offsets that
// agree with the stream.
TEST(JobStream, DecodesEveryPixelThatLibcupsWrote) {
    // A colour page, a grey page with an odd width, and a page one pixel wide, where no run can be
    // longer than one pixel.
    std::vector<TestPage> pages = {MakePage(300, 40, 3, 1), MakePage(257, 300, 1, 2),
                                   MakePage(1, 3, 3, 3)};
    std::string pwg = WritePwg(pages);
    std::string job = kHeader + pwg + kFooter;
    Decoded d = Decode(job);
    ASSERT_TRUE(d.ok) << d.error.offset << ": " << d.error.message;
    ASSERT_EQ(d.job.pages.size(), pages.size());
    ASSERT_EQ(d.rasters.size(), pages.size());
    // The first page header follows the four bytes of "RaS2".
    std::size_t offset = kHeader.size() + 4;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const PageInfo& info = d.job.pages[i];
        EXPECT_EQ(info.offset, offset);
        EXPECT_EQ(info.width, pages[i].width);
        EXPECT_EQ(info.height, pages[i].height);
        EXPECT_EQ(info.bitsPerPixel, 8 * pages[i].colours);
        // Colour space 19 is sRGB and 18 is sGray.
        EXPECT_EQ(info.colorSpace, pages[i].colours == 3 ? 19u : 18u);
        EXPECT_EQ(info.pageSize[0], 595u);
        EXPECT_EQ(info.resolution[1], 300u);
        EXPECT_GT(info.records, 0u);
        // A record stands for one line or several equal ones, so there can be no more records than
        // lines.
        EXPECT_LE(info.records, info.height);
        // Compared inside EXPECT_TRUE, so a failure names the page without printing pixels.
        EXPECT_TRUE(d.rasters[i] == pages[i].pixels) << "page " << i + 1;
        // Each page is expected where the sizes of the earlier ones put it, so a wrong bodyBytes
        // shows up at the next page or, for the last one, at the footer.
        offset += kPageHeaderSize + info.bodyBytes;
    }
    EXPECT_EQ(d.job.footerOffset, offset);
    // The same offset counted from the end of the job, independent of the sizes the reader
    // reported.
    EXPECT_EQ(d.job.footerOffset, job.size() - kFooter.size());
    ASSERT_EQ(d.job.footer.size(), 1u);
    EXPECT_EQ(d.job.footer[0].text, "@PJL EOJ NAME=\"doc\"");
    ASSERT_EQ(d.job.header.size(), 6u);
    EXPECT_EQ(d.job.header[5].text, "@PJL ENTER LANGUAGE=PWGRASTER");
    EXPECT_EQ(d.job.rasterOffset, kHeader.size());
}

TEST(JobStream, ShowsLinesWithTheHoldKeyMasked) {
    EXPECT_EQ(ShowPjlLine("@PJL SET HOLDKEY=1234"), "@PJL SET HOLDKEY=****");
    EXPECT_EQ(ShowPjlLine("@PJL SET JOBNAME=\"x\""), "@PJL SET JOBNAME=\"x\"");
    // The literal is split because a hex escape takes every hex digit that follows: "\x1bb" would
    // be read as one escape.
    EXPECT_EQ(ShowPjlLine("a\x1b"
                          "b\tc"),
              "a<ESC>b\\x09c");
}

using qvjobtest::PageHeader;

// One malformed stream and the report expected for it: offset counts bytes from the start of the
// whole stream, PJL header included, and message is a part of the text.
struct Fault {
    const char* name;
    std::string stream;
    std::size_t offset;
    const char* message;
};

// GoogleTest finds this by argument type and prints the case's name instead of the bytes of the
// struct.
void PrintTo(const Fault& f, std::ostream* os) {
    *os << f.name;
}

class JobStreamFault : public testing::TestWithParam<Fault> {};

TEST_P(JobStreamFault, IsReportedAtItsOffset) {
    const Fault& f = GetParam();
    Decoded d = Decode(f.stream);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.error.offset, f.offset);
    // Searching for a part leaves the rest of the wording free; the full message is printed when
    // the part is missing.
    EXPECT_NE(d.error.message.find(f.message), std::string::npos) << d.error.message;
}

const std::size_t kBody = kHeader.size() + 4 + kPageHeaderSize;  // first record of page 1

// A job up to and including the given page data, without a footer unless the body brings one.
// Bodies are built with an explicit length, because their leading zero byte would otherwise end
// the literal. The cancelled cases expect the offset where the zero padding begins: kBody + 5
// after five bytes of page data.
std::string Page(std::uint32_t width, std::uint32_t height, std::uint32_t colours,
                 const std::string& body) {
    return kHeader + "RaS2" + PageHeader(width, height, colours) + body;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Faults, JobStreamFault, testing::Values(
    Fault{"NoUel", "@PJL \n", 0, "does not start with the UEL"},
    Fault{"HeaderCut", kHeader.substr(0, 30), 30, "ends inside the PJL header"},
    Fault{"NoSyncWord", kHeader + "RaS3", kHeader.size(), "\"RaS2\" is missing"},
    Fault{"NoFooter", kHeader + "RaS2", kHeader.size() + 4, "without the job footer"},
    Fault{"PageHeaderCut", kHeader + "RaS2" + PageHeader(2, 1, 1).substr(0, 100),
          kHeader.size() + 4, "inside a page header"},
    Fault{"NotPwgRaster", kHeader + "RaS2" + std::string(kPageHeaderSize, 'x'),
          kHeader.size() + 4, "not a PWG raster page header"},
    Fault{"ZeroWidth", Page(0, 1, 1, ""), kHeader.size() + 4 + 372, "out of range"},
    Fault{"CountByte128", Page(2, 1, 1, std::string("\x00\x80", 2)), kBody + 1, "count byte 128"},
    Fault{"RunPastLineEnd", Page(2, 1, 1, std::string("\x00\x02\x07", 3)), kBody + 1,
          "crosses the end of the line"},
    Fault{"LiteralPastLineEnd", Page(2, 1, 3, std::string("\x00\x00\x01\x02\x03\xfe", 6)),
          kBody + 5, "crosses the end of the line"},
    Fault{"RecordPastLastLine", Page(1, 1, 1, std::string("\x01\x00\x05", 3)), kBody,
          "past the page's last line"},
    Fault{"PageCut", Page(1, 3, 1, std::string("\x00\x00\x05", 3)), kBody + 3,
          "after 1 of 3 lines"},
    Fault{"RunCut", Page(2, 1, 3, std::string("\x00\x01\x05", 3)), kBody + 2,
          "ends inside a run"},
    // A job cancelled in the middle of a page: the padding and the footer follow the cut.
    Fault{"CancelledPage",
          Page(4, 2, 3, std::string("\x00\x03\x01\x02\x03", 5) + std::string(5768, '\0') + kFooter),
          kBody + 5, "page 1 was cut off by a cancel"},
    Fault{"CancelledLongPage",
          Page(4000, 2, 3, std::string("\x00\x03\x01\x02\x03", 5) + std::string(5768, '\0') + kFooter),
          kBody + 5, "page 1 was cut off by a cancel"},
    Fault{"CancelledBeforePage",
          Page(1, 1, 1, std::string("\x00\x00\x05", 3)) + std::string(5768, '\0') + kFooter,
          kBody + 3, "the job was cancelled before page 2"},
    Fault{"BytesAfterFooter", Page(1, 1, 1, std::string("\x00\x00\x05", 3)) + kFooter + "x",
          kBody + 3 + kFooter.size(), "1 bytes follow the job footer"}),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.name); });
// clang-format on

// Every cut and many damaged bytes give a message with an offset inside the stream, never a
// crash (run under the sanitizers).
TEST(JobStream, CutAndDamagedStreamsAreReportedNotCrashed) {
    std::string job =
        kHeader + WritePwg({MakePage(150, 20, 3, 7), MakePage(33, 30, 1, 8)}) + kFooter;
    // The intact job has to decode first; otherwise the failures below would prove nothing about
    // the cuts.
    ASSERT_TRUE(Decode(job).ok);
    // Starts with the empty stream and stops one byte short of the whole job, so even the longest
    // cut lacks the end of the closing UEL.
    for (std::size_t length = 0; length < job.size(); ++length) {
        Decoded d = Decode(job.substr(0, length));
        ASSERT_FALSE(d.ok) << "cut at " << length;
        // Equality is allowed: when a byte is missing at the end, the offset is the length itself,
        // one past the last byte.
        ASSERT_LE(d.error.offset, length) << "cut at " << length;
        ASSERT_FALSE(d.error.message.empty());
    }
    // The fixed seed makes a failing round repeatable.
    std::mt19937 random(12345);
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = job;
        int flips = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < flips; ++i) {
            // The XOR value lies between 1 and 255, never 0, so each step changes the byte it
            // hits.
            damaged[random() % damaged.size()] ^= static_cast<char>(1 + random() % 255);
        }
        Decoded d = Decode(damaged);
        // Damage may leave a well-formed job, such as one with another pixel value, so success is
        // accepted and only a failure has its report checked.
        if (!d.ok) {
            ASSERT_LE(d.error.offset, damaged.size());
            ASSERT_FALSE(d.error.message.empty());
        }
        // Runs over the finished rasters, not the pages, and holds for failed jobs too: a page
        // handed over as complete must have all its lines. The product is formed in std::size_t
        // because damaged headers can claim large sizes.
        for (std::size_t i = 0; i < d.rasters.size(); ++i) {
            ASSERT_EQ(d.rasters[i].size(),
                      std::size_t{d.job.pages[i].bytesPerLine} * d.job.pages[i].height);
        }
    }
}

}  // namespace
}  // namespace qvjob
