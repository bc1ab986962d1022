// The line coder: a line-repeat byte, then runs of repeated pixels and runs of literal pixels
// (PWG raster packbits). Runs are found a vector or a word at a time; the runs chosen are
// those of the plain pixel-by-pixel walk.
#include "line_coder.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint64_t kSmallestCoderBuffer = 65536;
constexpr int kLongestRun = 128;

std::uint64_t LoadWord(const std::uint8_t* data) {
    std::uint64_t word;
    std::memcpy(&word, data, sizeof word);
    return word;
}

// Byte number of the first marked byte of a little-endian word (marks in the top bits).
int FirstMarkedByte(std::uint64_t marks) {
    return std::countr_zero(marks) / 8;
}

// Marks (0x80) the zero bytes of v; the lowest mark is always exact.
std::uint64_t ZeroBytes(std::uint64_t v) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    return (v - kOnes) & ~v & kHighs;
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// First x in [x, limit) with line[x] != line[x + step]; limit when there is none. Reads up to
// line[limit - 1 + step].
std::size_t FirstChange(const std::uint8_t* line, std::size_t x, std::size_t limit,
                        std::size_t step) {
#if defined(__SSE2__)
    for (; x + 16 <= limit; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + x + step));
        const unsigned changed =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b))) ^ 0xFFFFu;
        if (changed != 0) {
            return x + static_cast<std::size_t>(std::countr_zero(changed));
        }
    }
#endif
    if constexpr (kLittleEndian) {
        for (; x + 8 <= limit; x += 8) {
            const std::uint64_t changed = LoadWord(line + x) ^ LoadWord(line + x + step);
            if (changed != 0) {
                return x + static_cast<std::size_t>(std::countr_zero(changed) / 8);
            }
        }
    }
    for (; x < limit; ++x) {
        if (line[x] != line[x + step]) {
            return x;
        }
    }
    return limit;
}

// Grey: first j in [j, end) with pixel j equal to pixel j + 1; end when there is none.
std::size_t FirstPairOfGray(const std::uint8_t* line, std::size_t j, std::size_t end) {
#if defined(__SSE2__)
    for (; j + 16 <= end; j += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + j + 1));
        const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
        if (equal != 0) {
            return j + static_cast<std::size_t>(std::countr_zero(equal));
        }
    }
#endif
    if constexpr (kLittleEndian) {
        for (; j + 8 <= end; j += 8) {
            const std::uint64_t equal = ZeroBytes(LoadWord(line + j) ^ LoadWord(line + j + 1));
            if (equal != 0) {
                return j + static_cast<std::size_t>(FirstMarkedByte(equal));
            }
        }
    }
    for (; j < end; ++j) {
        if (line[j] == line[j + 1]) {
            return j;
        }
    }
    return end;
}

bool SameRgb(const std::uint8_t* a, const std::uint8_t* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Colour: first j in [j, end) with pixel j equal to pixel j + 1; end when there is none.
// lineBytes bounds the reads.
std::size_t FirstPairOfRgb(const std::uint8_t* line, std::size_t j, std::size_t end,
                           std::size_t lineBytes) {
#if defined(__SSE2__)
    // Five pixels a step: a pixel pair is equal when its three byte pairs are.
    constexpr unsigned kPixelStarts = 0x1249;  // bits 0, 3, 6, 9, 12
    for (; j + 5 <= end && 3 * j + 19 <= lineBytes; j += 5) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 3 * j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 3 * j + 3));
        const unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
        const unsigned pixels = equal & (equal >> 1) & (equal >> 2) & kPixelStarts;
        if (pixels != 0) {
            return j + static_cast<std::size_t>(std::countr_zero(pixels) / 3);
        }
    }
#else
    (void)lineBytes;
#endif
    for (; j < end; ++j) {
        if (SameRgb(line + 3 * j, line + 3 * j + 3)) {
            return j;
        }
    }
    return end;
}

// Codes n pixels of kBytes bytes each (1 or 3) after the repeat byte; returns the end.
template <std::size_t kBytes>
std::uint8_t* CodePixels(const std::uint8_t* line, std::size_t n, std::uint8_t* out) {
    [[maybe_unused]] const std::size_t lineBytes = n * kBytes;
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t* pixel = line + i * kBytes;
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
            const std::size_t change = FirstChange(line, (i + 1) * kBytes, last * kBytes, kBytes);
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
                start = FirstPairOfGray(line, i + 1, end);
            } else {
                start = FirstPairOfRgb(line, i + 1, end, lineBytes);
            }
            std::size_t k = start - i;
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

// Any other pixel size, pixel by pixel.
std::uint8_t* CodePixelsOfSize(const std::uint8_t* line, std::size_t n, std::size_t u,
                               std::uint8_t* out) {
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
            while (k < kLongestRun && i + k < n && same(i, i + k)) {
                ++k;
            }
            *out++ = static_cast<std::uint8_t>(k - 1);
            std::memcpy(out, line + i * u, u);
            out += u;
        } else {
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
    const std::uint64_t needed =
        2 * lineBytes > kSmallestCoderBuffer - 1 ? 2 * lineBytes : kSmallestCoderBuffer;
    if (needed > coder->outCapacity) {
        void* grown = std::realloc(coder->outBuffer, static_cast<std::size_t>(needed));
        if (grown == nullptr) {
            return -1;
        }
        coder->outBuffer = static_cast<std::uint8_t*>(grown);
        coder->outCapacity = static_cast<std::uint32_t>(needed);
    }

    std::uint8_t* out = coder->outBuffer;
    *out++ = static_cast<std::uint8_t>(coder->repeatCount - 1);
    const std::size_t pixelBytes = static_cast<std::size_t>(coder->pixelBytes);
    const std::size_t n = static_cast<std::size_t>(lineBytes) / pixelBytes;
    if (n > 0) {
        switch (pixelBytes) {
            case 1:
                out = CodePixels<1>(line, n, out);
                break;
            case 3:
                out = CodePixels<3>(line, n, out);
                break;
            default:
                out = CodePixelsOfSize(line, n, pixelBytes, out);
                break;
        }
    }
    return static_cast<int>(out - coder->outBuffer);
}
