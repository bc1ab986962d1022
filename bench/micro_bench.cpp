// Micro-benchmarks of the page path's inner loops on one A4 line or page at 300 dpi.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filter_base/band_buffer.h"
#include "filter_base/filter_job.h"
#include "output/blank_page.h"
#include "output/gray_conversion.h"
#include "output/line_coder.h"
#include "output/page_body.h"
#include "output/page_header.h"
#include "settings/param_ops.h"
#include "settings/param_table.h"

namespace {

constexpr int kA4Width = 2480;
constexpr int kA4Height = 3508;

// Deterministic noise for the line contents.
std::uint32_t NextRandom(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A line through a row of text: white paper crossed by short dark strokes with a grey edge
// pixel on either side, the way glyph stems look in a rendered page.
std::vector<std::uint8_t> TextLine(int pixelBytes) {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(kA4Width) * pixelBytes, 0xFF);
    std::uint32_t state = 12345;
    int x = 150;  // left margin
    while (x < kA4Width - 150) {
        const int stroke = 2 + static_cast<int>(NextRandom(state) % 5);
        const int gap = 4 + static_cast<int>(NextRandom(state) % 20);
        for (int i = 0; i < stroke + 2 && x + i < kA4Width; ++i) {
            const bool edge = i == 0 || i == stroke + 1;
            std::memset(&line[static_cast<std::size_t>(x + i) * pixelBytes], edge ? 0x80 : 0x10,
                        pixelBytes);
        }
        x += stroke + 2 + gap;
    }
    return line;
}

// A line of a photograph: a smooth gradient with a few levels of noise, so neighbouring
// pixels almost never repeat.
std::vector<std::uint8_t> PhotoLine(int pixelBytes) {
    std::vector<std::uint8_t> line(static_cast<std::size_t>(kA4Width) * pixelBytes);
    std::uint32_t state = 777;
    for (std::size_t i = 0; i < line.size(); ++i) {
        line[i] = static_cast<std::uint8_t>(40 + (i * 150) / line.size() + NextRandom(state) % 8);
    }
    return line;
}

std::vector<std::uint8_t> WhiteLine(int pixelBytes) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(kA4Width) * pixelBytes, 0xFF);
}

// Codes the same line over and over with one coder, as OutputBand does for a page.
template <std::vector<std::uint8_t> (*MakeLine)(int)>
void BM_CompressLine(benchmark::State& state) {
    const int pixelBytes = static_cast<int>(state.range(0));
    const std::vector<std::uint8_t> line = MakeLine(pixelBytes);
    LineCoder coder{};
    coder.lineBytes = static_cast<std::int32_t>(line.size());
    coder.repeatCount = 1;
    coder.pixelBytes = pixelBytes;
    for (auto _ : state) {
        const int length = CompressLine(&coder, line.data());
        if (length < 0) {
            state.SkipWithError("CompressLine could not obtain its buffer");
            break;
        }
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(coder.outBuffer);
        benchmark::ClobberMemory();
    }
    std::free(coder.outBuffer);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_CompressLine<TextLine>)
    ->Name("CompressLine/text")
    ->ArgName("pixelBytes")
    ->Arg(3)
    ->Arg(1);
BENCHMARK(BM_CompressLine<PhotoLine>)
    ->Name("CompressLine/photo")
    ->ArgName("pixelBytes")
    ->Arg(3)
    ->Arg(1);
BENCHMARK(BM_CompressLine<WhiteLine>)
    ->Name("CompressLine/white")
    ->ArgName("pixelBytes")
    ->Arg(3)
    ->Arg(1);

void BM_ConvertToGray(benchmark::State& state) {
    const std::vector<std::uint8_t> rgb = PhotoLine(3);
    std::vector<std::uint8_t> grey(kA4Width);
    for (auto _ : state) {
        ConvertToGray(grey.data(), rgb.data(), static_cast<std::int16_t>(kA4Width));
        benchmark::DoNotOptimize(grey.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(rgb.size()));
}
BENCHMARK(BM_ConvertToGray)->Name("ConvertToGray/A4line");

// The blank test has to look at every byte of a white page before it may drop it.
void BM_TestBlankPage(benchmark::State& state) {
    FilterJob job{};
    job.pageWidth = kA4Width;
    job.pageHeight = kA4Height;
    job.bytesPerLine = kA4Width * 3;
    job.colorMode = 1;
    bool zero = false;
    if (AllocBandBuffer(job.bytesPerLine, job.pageHeight, &zero) != 0) {
        state.SkipWithError("no memory for the page");
        return;
    }
    const std::size_t pageBytes = static_cast<std::size_t>(job.bytesPerLine) * job.pageHeight;
    std::memset(bandBuffer, 0xFF, pageBytes);
    if (SetParamItem(kRowSkipBlank, "ON", &job.settings, 0) != 0) {
        FreeBandBuffer();
        state.SkipWithError("QVSkipBlank has no item ON");
        return;
    }
    JobWork work{};
    PageState page{};
    page.work = &work;
    for (auto _ : state) {
        const int blank = TestBlankPage(&job, &page);
        if (blank != 1) {
            state.SkipWithError("the white page was not found blank");
            break;
        }
        benchmark::DoNotOptimize(blank);
    }
    FreeBandBuffer();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(pageBytes));
}
BENCHMARK(BM_TestBlankPage)->Name("TestBlankPage/whiteA4")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
