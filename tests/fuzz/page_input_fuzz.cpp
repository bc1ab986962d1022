// PPM page input through the printer operations: the input is a page stream, and its last bytes
// choose the raster size and the job's colour, duplex, copies and collation. Invariant: whatever
// the stream holds, the filter's output is empty (no page) or a well-formed job whose pages all
// have the raster size of the paper.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "filter/job_loop.h"
#include "filter_base/filter_job.h"
#include "filter_base/output_sink.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/job_stream.h"

namespace {

struct RasterSize {
    std::int16_t width;
    std::int16_t height;
};

// Small rasters keep each run short; odd widths reach the coder's line ends.
constexpr std::array<RasterSize, 5> kSizes = {RasterSize{1, 1}, RasterSize{3, 2}, RasterSize{16, 8},
                                              RasterSize{130, 3}, RasterSize{7, 20}};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The copy spool file goes to TMPDIR.
    setenv("TMPDIR", "/tmp", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const qvfuzz::MemoryFile input("pages");
    static const qvfuzz::MemoryFile output("job");
    FuzzedDataProvider provider(data, size);
    const RasterSize raster =
        kSizes[provider.ConsumeIntegralInRange<std::size_t>(0, kSizes.size() - 1)];
    FilterJob job{};
    job.paperCode = 9;
    job.pageWidth = raster.width;
    job.pageHeight = raster.height;
    job.bytesPerLine = raster.width * 3;
    job.colorMode = provider.ConsumeIntegralInRange<std::int16_t>(0, 2);
    job.duplex = provider.ConsumeIntegralInRange<std::int16_t>(0, 2);
    job.copies = provider.ConsumeIntegralInRange<std::int16_t>(1, 3);
    job.collate = provider.ConsumeIntegralInRange<std::int16_t>(0, 1);
    job.resolution = 1;
    const std::vector<std::uint8_t> pages = provider.ConsumeRemainingBytes<std::uint8_t>();
    input.Set(qvfuzz::Text(pages.data(), pages.size()));
    job.input = input.fd();

    output.Set("");
    OpenOutput(output.fd());
    RunJob(&job);
    FlushOutput();

    const std::string bytes = output.Get();
    if (bytes.empty()) {
        return 0;
    }
    qvjob::JobInfo parsed;
    qvjob::StreamError error;
    const bool ok = qvjob::ReadJob(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, &parsed, &error);
    qvfuzz::Check(ok, "the filter writes a well-formed job");
    qvfuzz::Check(!parsed.pages.empty(), "a job is written only with a page");
    for (const qvjob::PageInfo& page : parsed.pages) {
        qvfuzz::Check(page.width == static_cast<std::uint32_t>(raster.width) &&
                          page.height == static_cast<std::uint32_t>(raster.height),
                      "every page has the raster size of the paper");
        qvfuzz::Check(page.numColors == (job.colorMode == 0 ? 1u : 3u),
                      "grey pages exactly for a mono job");
    }
    return 0;
}
