// The line coder: a line-repeat byte, then runs of repeated pixels and runs of literal pixels
// (PWG raster packbits). Runs are found a vector or a word at a time; the runs chosen are
// those of the plain pixel-by-pixel walk.
#include "output/line_coder.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "output/pixel_kernels.h"

namespace {

// Floor of the coded-line buffer in bytes; lines shorter than 32768 bytes all get this size.
constexpr std::uint64_t kSmallestCoderBuffer = 65536;
// Longest run one count byte can carry: 128 equal pixels give 127, and 128 literal pixels give 257
// - 128 = 129.
constexpr int kLongestRun = 128;

using kernels::SameRgb;

// The scans of the SSE2 build.
struct Scans {
    // x, limit and the result are byte offsets, whereas the two pair scans below take and return
    // pixel indexes.
    static std::size_t FirstChange(const std::uint8_t* line, std::size_t x, std::size_t limit,
                                   std::size_t step) {
        return kernels::FirstChange(line, x, limit, step);
    }
    static std::size_t FirstPairOfGray(const std::uint8_t* line, std::size_t j, std::size_t end) {
        return kernels::FirstPairOfGray(line, j, end);
    }
    static std::size_t FirstPairOfRgb(const std::uint8_t* line, std::size_t j, std::size_t end,
                                      std::size_t lineBytes) {
        return kernels::FirstPairOfRgb(line, j, end, lineBytes);
    }
};

#if defined(QV_AVX2_SCANS)
// The scans 32 bytes a step.
struct WideScans {
    // Same signatures as Scans, so CodePixels can take either as its Scan parameter. The target
    // attribute allows AVX2 in these functions alone, so they may run only once the processor is
    // known to support it.
    __attribute__((target("avx2"))) static std::size_t FirstChange(const std::uint8_t* line,
                                                                   std::size_t x, std::size_t limit,
                                                                   std::size_t step) {
        return kernels::FirstChangeAvx2(line, x, limit, step);
    }
    __attribute__((target("avx2"))) static std::size_t FirstPairOfGray(const std::uint8_t* line,
                                                                       std::size_t j,
                                                                       std::size_t end) {
        return kernels::FirstPairOfGrayAvx2(line, j, end);
    }
    __attribute__((target("avx2"))) static std::size_t FirstPairOfRgb(const std::uint8_t* line,
                                                                      std::size_t j,
                                                                      std::size_t end,
                                                                      std::size_t lineBytes) {
        return kernels::FirstPairOfRgbAvx2(line, j, end, lineBytes);
    }
};
#endif

// Codes n pixels of kBytes bytes each (1 or 3) after the repeat byte; returns the end.
template <std::size_t kBytes, class Scan>
std::uint8_t* CodePixels(const std::uint8_t* line, std::size_t n, std::uint8_t* out) {
    // Used only by the colour instantiation; the grey one discards that branch.
    [[maybe_unused]] const std::size_t lineBytes = n * kBytes;
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t* pixel = line + i * kBytes;
        // The last pixel has no neighbour to compare with, so it is written as a run of one before
        // the code below can read past the line.
        if (i == n - 1) {
            *out++ = 0x00;
            std::memcpy(out, pixel, kBytes);
            return out + kBytes;
        }
        bool repeated;
        if constexpr (kBytes == 1) {
            repeated = pixel[0] == pixel[1];
        } else {
            repeated = SameRgb(pixel, pixel + 3);
        }
        if (repeated) {
            // The run ends at the first byte that differs from the byte one pixel on.
            const std::size_t last = (i + kLongestRun - 1 < n - 1 ? i + kLongestRun - 1 : n - 1);
            // Pixels i and i + 1 are already known to be equal, so the scan starts at i + 1.
            // Stopping at last keeps the byte one pixel on inside the line and the run within 128
            // pixels.
            const std::size_t change =
                Scan::FirstChange(line, (i + 1) * kBytes, last * kBytes, kBytes);
            // The division rounds down, so a change in any byte of a colour pixel counts for that
            // pixel. Grey A A A B from i = 0: the change is at 2, k = 3 and the count byte is 2.
            const std::size_t k = (change - i * kBytes) / kBytes + 1;
            *out++ = static_cast<std::uint8_t>(k - 1);
            std::memcpy(out, pixel, kBytes);
            out += kBytes;
            i += k;
        } else {
            // The literal run stops where a repeat run starts.
            const std::size_t end = (i + kLongestRun < n - 1 ? i + kLongestRun : n - 1);
            std::size_t start;
            if constexpr (kBytes == 1) {
                start = Scan::FirstPairOfGray(line, i + 1, end);
            } else {
                start = Scan::FirstPairOfRgb(line, i + 1, end, lineBytes);
            }
            // Grey A B C C from i = 0: the pair starts at 2, so k = 2, the count byte is 255 and C
            // C becomes the next run.
            std::size_t k = start - i;
            // No pair was found, so the run also takes the last pixel, which the scan leaves out
            // as a start. Grey A B C has end = 2, but k = 3.
            if (start == end) {
                k = n - i < kLongestRun ? n - i : kLongestRun;
            }
            *out++ = static_cast<std::uint8_t>(k == 1 ? 0x00 : 257 - k);
            std::memcpy(out, pixel, k * kBytes);
            out += k * kBytes;
            i += k;
        }
    }
    return out;
}

using CodeLoop = std::uint8_t* (*)(const std::uint8_t* line, std::size_t n, std::uint8_t* out);

#if defined(QV_AVX2_SCANS)
// flatten inlines CodePixels and its scans here, so the whole loop is built for AVX2 and makes no
// call per run.
__attribute__((target("avx2"), flatten)) std::uint8_t* CodeGrayWide(const std::uint8_t* line,
                                                                    std::size_t n,
                                                                    std::uint8_t* out) {
    return CodePixels<1, WideScans>(line, n, out);
}
__attribute__((target("avx2"), flatten)) std::uint8_t* CodeRgbWide(const std::uint8_t* line,
                                                                   std::size_t n,
                                                                   std::uint8_t* out) {
    return CodePixels<3, WideScans>(line, n, out);
}
#endif

// The coding loops for grey and colour pixels, chosen with the other vector loops.
struct CodeLoops {
    CodeLoop gray;
    CodeLoop rgb;
};

// The choice is made on the first call and kept for all later lines.
const CodeLoops& SelectedCodeLoops() {
    static const CodeLoops loops = [] {
#if defined(QV_AVX2_SCANS)
        if (kernels::SelectedKernels().wideScans) {
            return CodeLoops{CodeGrayWide, CodeRgbWide};
        }
#endif
        return CodeLoops{CodePixels<1, Scans>, CodePixels<3, Scans>};
    }();
    return loops;
}

// Any other pixel size, pixel by pixel.
std::uint8_t* CodePixelsOfSize(const std::uint8_t* line, std::size_t n, std::size_t u,
                               std::uint8_t* out) {
    // a and b are pixel indexes, and both must be below n.
    const auto same = [line, u](std::size_t a, std::size_t b) {
        return std::memcmp(line + a * u, line + b * u, u) == 0;
    };
    std::size_t i = 0;
    while (i < n) {
        if (i == n - 1) {
            *out++ = 0x00;
            std::memcpy(out, line + i * u, u);
            return out + u;
        }
        std::size_t k = 1;
        if (same(i, i + 1)) {
            // Each pixel is compared with the first of the run, which gives the same length as
            // comparing neighbours.
            while (k < kLongestRun && i + k < n && same(i, i + k)) {
                ++k;
            }
            *out++ = static_cast<std::uint8_t>(k - 1);
            std::memcpy(out, line + i * u, u);
            out += u;
        } else {
            // Pixel i + k joins the literal run unless it equals the one after it; the last pixel
            // has none after it and always joins.
            while (k < kLongestRun && i + k < n && !(i + k + 1 < n && same(i + k, i + k + 1))) {
                ++k;
            }
            *out++ = static_cast<std::uint8_t>(k == 1 ? 0x00 : 257 - k);
            std::memcpy(out, line + i * u, k * u);
            out += k * u;
        }
        i += k;
    }
    return out;
}

}  // namespace

int CompressLine(LineCoder* coder, const std::uint8_t* line) {
    assert(coder->pixelBytes > 0);
    const std::uint64_t lineBytes = coder->lineBytes > 0 ? std::uint64_t(coder->lineBytes) : 0;
    // Twice the line is enough for long lines: the costliest grey pattern, a single pixel then a
    // pair, takes 4 bytes for 3 pixels. A one-pixel grey line needs 3 bytes with the repeat byte,
    // more than twice its length, but the floor covers it.
    const std::uint64_t needed =
        2 * lineBytes > kSmallestCoderBuffer - 1 ? 2 * lineBytes : kSmallestCoderBuffer;
    if (needed > coder->outCapacity) {
        void* grown = std::realloc(coder->outBuffer, static_cast<std::size_t>(needed));
        // A failed realloc leaves the old block valid, and the coder still points to it.
        if (grown == nullptr) {
            return -1;
        }
        coder->outBuffer = static_cast<std::uint8_t*>(grown);
        coder->outCapacity = static_cast<std::uint32_t>(needed);
    }

    // The repeat byte stores the count less one, so 1 to 256 lines fit in 0 to 255. It comes first
    // so that WriteRun can replace it without coding the line again.
    std::uint8_t* out = coder->outBuffer;
    *out++ = static_cast<std::uint8_t>(coder->repeatCount - 1);
    const std::size_t pixelBytes = static_cast<std::size_t>(coder->pixelBytes);
    const std::size_t n = static_cast<std::size_t>(lineBytes) / pixelBytes;
    // A line without pixels is coded as the repeat byte alone, with length 1.
    if (n > 0) {
        switch (pixelBytes) {
            case 1:
                out = SelectedCodeLoops().gray(line, n, out);
                break;
            case 3:
                out = SelectedCodeLoops().rgb(line, n, out);
                break;
            default:
                out = CodePixelsOfSize(line, n, pixelBytes, out);
                break;
        }
    }
    return static_cast<int>(out - coder->outBuffer);
}
