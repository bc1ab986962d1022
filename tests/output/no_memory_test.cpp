// The coder without memory for its buffer: realloc is wrapped at link time so that it can be
// made to refuse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "filter_base/job_outcome.h"
#include "filter_base/output_sink.h"
#include "output/line_coder.h"
#include "output/page_body.h"
#include "settings/error_report.h"
#include "tests/output/test_pages.h"
#include "tests/support/output_capture.h"

namespace {

// Shared by the wrapper below and the Refusal guard. It starts false, so memory is granted until a
// test asks otherwise.
bool refuseMemory = false;

}  // namespace

extern "C" void* __real_realloc(void* data, std::size_t size);

// The linker option --wrap=realloc sends calls of realloc here and binds __real_realloc to the
// library's function. The refusal returns nullptr without touching data, as a failed realloc does,
// so the old block stays allocated and still belongs to the caller.
extern "C" void* __wrap_realloc(void* data, std::size_t size) {
    return refuseMemory ? nullptr : __real_realloc(data, size);
}

namespace {

using qvtest::OutputCapture;

// Refuses memory for the length of a scope. The destructor sets false whatever stood there before,
// so two of these must not be nested.
class Refusal {
  public:
    Refusal() { refuseMemory = true; }
    ~Refusal() { refuseMemory = false; }
};

TEST(NoMemoryTest, CompressLineReturnsMinusOneAndKeepsTheCoder) {
    const std::vector<std::uint8_t> line(90000, 0x33);
    LineCoder coder{300, 1, 3, nullptr, 0};
    {
        const Refusal refusal;
        EXPECT_EQ(CompressLine(&coder, line.data()), -1);
    }
    EXPECT_EQ(coder.outBuffer, nullptr);
    EXPECT_EQ(coder.outCapacity, 0u);

    // The same coder works again once memory is there. The 300 equal bytes are 100 pixels of 3
    // bytes, one run: a repeat byte, a run byte and the pixel, 5 bytes in all.
    EXPECT_EQ(CompressLine(&coder, line.data()), 5);
    std::uint8_t* const buffer = coder.outBuffer;
    coder.lineBytes = 90000;  // needs a larger buffer
    {
        const Refusal refusal;
        EXPECT_EQ(CompressLine(&coder, line.data()), -1);
    }
    // A failed growth has to leave both pointer and capacity alone: the test frees the old block
    // below, and a coder with the larger capacity over it would write past its end.
    EXPECT_EQ(coder.outBuffer, buffer);
    EXPECT_EQ(coder.outCapacity, 65536u);
    std::free(coder.outBuffer);
}

TEST(NoMemoryTest, OutputBandStopsTheJobWithStatus9) {
    const struct {
        const char* name;
        std::int16_t colorMode;
        std::int16_t paperCode;
        unsigned width;
    } kCases[] = {
        {"colour", 1, 9, 50},
        {"grey, line buffers of a new width", 0, 9, 30001},
        {"turned, line buffers of a new width", 1, 73, 30002},
    };
    for (const auto& c : kCases) {
        // A new capture for each case clears the failure that the case before left in the job.
        OutputCapture capture;
        const RgbPage raster = RunsPage(c.width, 3, 1);
        const BandPage band(raster);
        FilterJob job = PageJob(raster, c.colorMode);
        job.paperCode = c.paperCode;
        JobWork work{1};
        PageState page{};
        page.work = &work;
        testing::internal::CaptureStderr();
        int status;
        {
            const Refusal refusal;
            status = OutputBand(&job, &page);
        }
        EXPECT_EQ(status, kErrNoMemory) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: memory allocation failed !!\n")
            << c.name;
        EXPECT_EQ(JobFailureStatus(), kErrNoMemory) << c.name;
        EXPECT_TRUE(capture.Take().empty()) << c.name;
    }
}

}  // namespace
