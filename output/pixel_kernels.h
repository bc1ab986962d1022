// The pixel loops that vector instructions speed up, each beside its plain twin that gives the
// same results. The SSE2 loops belong to every x86-64 processor and are chosen when the program
// is built; the SSSE3 and AVX2 ones are chosen once per process (SelectedKernels).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QV_AVX2_SCANS 1
#include <immintrin.h>
#endif

namespace kernels {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Eight bytes from any address.
inline std::uint64_t LoadWord(const std::uint8_t* data) {
    std::uint64_t word;
    std::memcpy(&word, data, sizeof word);
    return word;
}

// Marks (0x80) the zero bytes of v; the lowest mark is always exact.
inline std::uint64_t ZeroBytes(std::uint64_t v) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    return (v - kOnes) & ~v & kHighs;
}

// True when the 3-byte pixels at a and b are equal.
inline bool SameRgb(const std::uint8_t* a, const std::uint8_t* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// First x in [x, limit) with line[x] != line[x + step]; limit when there is none. Reads up to
// line[limit - 1 + step].
inline std::size_t FirstChangeScalar(const std::uint8_t* line, std::size_t x, std::size_t limit,
                                     std::size_t step) {
    for (; x < limit; ++x) {
        if (line[x] != line[x + step]) {
            return x;
        }
    }
    return limit;
}

// FirstChangeScalar, 16 or 8 bytes at a time.
inline std::size_t FirstChange(const std::uint8_t* line, std::size_t x, std::size_t limit,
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
    return FirstChangeScalar(line, x, limit, step);
}

// Grey: first j in [j, end) with pixel j equal to pixel j + 1; end when there is none.
inline std::size_t FirstPairOfGrayScalar(const std::uint8_t* line, std::size_t j, std::size_t end) {
    for (; j < end; ++j) {
        if (line[j] == line[j + 1]) {
            return j;
        }
    }
    return end;
}

// FirstPairOfGrayScalar, 16 or 8 pixels at a time. Reads up to line[end].
inline std::size_t FirstPairOfGray(const std::uint8_t* line, std::size_t j, std::size_t end) {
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
                return j + static_cast<std::size_t>(std::countr_zero(equal) / 8);
            }
        }
    }
    return FirstPairOfGrayScalar(line, j, end);
}

// Colour: first j in [j, end) with pixel j equal to pixel j + 1; end when there is none.
// lineBytes bounds the reads.
inline std::size_t FirstPairOfRgbScalar(const std::uint8_t* line, std::size_t j, std::size_t end) {
    for (; j < end; ++j) {
        if (SameRgb(line + 3 * j, line + 3 * j + 3)) {
            return j;
        }
    }
    return end;
}

// FirstPairOfRgbScalar, 5 pixels at a time while the reads stay within lineBytes.
inline std::size_t FirstPairOfRgb(const std::uint8_t* line, std::size_t j, std::size_t end,
                                  [[maybe_unused]] std::size_t lineBytes) {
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
#endif
    return FirstPairOfRgbScalar(line, j, end);
}

#if defined(QV_AVX2_SCANS)

// FirstChange, FirstPairOfGray and FirstPairOfRgb 32 bytes a step, for processors with AVX2
// (LineKernels::wideScans); the same reads and results.
__attribute__((target("avx2"))) inline std::size_t FirstChangeAvx2(const std::uint8_t* line,
                                                                   std::size_t x, std::size_t limit,
                                                                   std::size_t step) {
    for (; x + 32 <= limit; x += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + x + step));
        const unsigned changed =
            ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
        if (changed != 0) {
            return x + static_cast<std::size_t>(std::countr_zero(changed));
        }
    }
    return FirstChange(line, x, limit, step);
}

__attribute__((target("avx2"))) inline std::size_t FirstPairOfGrayAvx2(const std::uint8_t* line,
                                                                       std::size_t j,
                                                                       std::size_t end) {
    for (; j + 32 <= end; j += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + j));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + j + 1));
        const unsigned equal = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
        if (equal != 0) {
            return j + static_cast<std::size_t>(std::countr_zero(equal));
        }
    }
    return FirstPairOfGray(line, j, end);
}

__attribute__((target("avx2"))) inline std::size_t FirstPairOfRgbAvx2(const std::uint8_t* line,
                                                                      std::size_t j,
                                                                      std::size_t end,
                                                                      std::size_t lineBytes) {
    // Ten pixels a step.
    constexpr unsigned kPixelStarts = 0x09249249;  // bits 0, 3, ..., 27
    for (; j + 10 <= end && 3 * j + 35 <= lineBytes; j += 10) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 3 * j));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 3 * j + 3));
        const unsigned equal = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(a, b)));
        const unsigned pixels = equal & (equal >> 1) & (equal >> 2) & kPixelStarts;
        if (pixels != 0) {
            return j + static_cast<std::size_t>(std::countr_zero(pixels) / 3);
        }
    }
    return FirstPairOfRgb(line, j, end, lineBytes);
}

#endif

// True when every byte of [data, data + length) is 0xFF (also for length 0).
inline bool AllWhiteScalar(const std::uint8_t* data, std::size_t length) {
    for (std::size_t offset = 0; offset < length; ++offset) {
        if (data[offset] != 0xFF) {
            return false;
        }
    }
    return true;
}

// AllWhiteScalar, 64 or 8 bytes at a time.
inline bool AllWhite(const std::uint8_t* data, std::size_t length) {
    std::size_t offset = 0;
#if defined(__SSE2__)
    // 64 bytes a step; a page that is not white usually stops in its first lines.
    const __m128i white = _mm_set1_epi8(static_cast<char>(0xFF));
    for (; offset + 64 <= length; offset += 64) {
        const auto* block = reinterpret_cast<const __m128i*>(data + offset);
        const __m128i all =
            _mm_and_si128(_mm_and_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                          _mm_and_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(all, white)) != 0xFFFF) {
            return false;
        }
    }
#endif
    for (; offset + 8 <= length; offset += 8) {
        if (LoadWord(data + offset) != ~std::uint64_t{0}) {
            return false;
        }
    }
    return AllWhiteScalar(data + offset, length - offset);
}

// The loops whose fast form needs SSSE3.
struct LineKernels {
    // dst gets the pixels (3 bytes each) of src in reverse order; dst and src do not overlap.
    void (*reverseRgb)(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels);
    // The same for 1-byte pixels.
    void (*reverseGray)(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels);
    // count RGB pixels of src as grey bytes at dst (see ConvertToGray); count >= 0.
    void (*convertToGray)(std::uint8_t* dst, const std::uint8_t* src, int count);
    // The processor runs the AVX2 forms of the scans (FirstChangeAvx2 and the others).
    bool wideScans;
};

// The plain forms, on every processor.
extern const LineKernels kScalarKernels;

// The fastest forms this processor runs; chosen at the first call and kept for the process.
const LineKernels& SelectedKernels();

}  // namespace kernels
