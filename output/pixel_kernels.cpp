// The pixel loops chosen per processor, and their plain twins.
//
// Grey: RGB to 8-bit grey with the weights 0.30, 0.59 and 0.11 (as doubles), summed as
// (B * 0.11 + G * 0.59) + R * 0.30 in 80-bit extended precision and truncated.
//
// The three doubles are 0.11 = (11 * 2^56 + 4) / (100 * 2^56), 0.59 = (59 * 2^56 - 224) /
// (100 * 2^56) and 0.30 = (30 * 2^56 - 80) / (100 * 2^56), so every product and both sums are
// multiples of 2^-56 below 256: exact in a 64-bit significand. The sum is therefore exactly
//     (N * 2^56 + 4 * E) / (100 * 2^56),  N = 30 R + 59 G + 11 B,  E = B - 56 G - 20 R,
// and since |4 E| is far below 2^56 its integer part is N / 100, less one when N is a multiple
// of 100 and E is negative. (N - [E < 0]) / 100 gives both cases in integers.
#include "output/pixel_kernels.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QV_SSSE3_KERNELS 1
#include <immintrin.h>
#endif

namespace kernels {

namespace {

constexpr std::size_t kRgbBytes = 3;

inline std::uint8_t GrayOf(const std::uint8_t* pixel) {
    const int red = pixel[0];
    const int green = pixel[1];
    const int blue = pixel[2];
    const int weighted = 30 * red + 59 * green + 11 * blue;
    const int below = blue < 56 * green + 20 * red ? 1 : 0;
    return static_cast<std::uint8_t>((weighted - below) / 100);
}

// The plain loops start at a pixel, so the vector forms can leave them the tail.
void ReverseRgbFrom(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels, std::size_t j) {
    for (; j < pixels; ++j) {
        const std::uint8_t* from = src + kRgbBytes * (pixels - 1 - j);
        std::uint8_t* to = dst + kRgbBytes * j;
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    }
}

void ReverseGrayFrom(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels,
                     std::size_t j) {
    for (; j < pixels; ++j) {
        dst[j] = src[pixels - 1 - j];
    }
}

void ConvertToGrayFrom(std::uint8_t* dst, const std::uint8_t* src, int count, int p) {
    for (; p < count; ++p) {
        dst[p] = GrayOf(src + 3 * p);
    }
}

void ReverseRgbScalar(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels) {
    ReverseRgbFrom(dst, src, pixels, 0);
}

void ReverseGrayScalar(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels) {
    ReverseGrayFrom(dst, src, pixels, 0);
}

void ConvertToGrayScalar(std::uint8_t* dst, const std::uint8_t* src, int count) {
    ConvertToGrayFrom(dst, src, count, 0);
}

#if defined(QV_SSSE3_KERNELS)

// Five pixels a step: 16 bytes from one byte before the five source pixels, their order turned,
// stored as 16 bytes of which the last is overwritten by the next step. Returns the pixels done.
__attribute__((target("ssse3"))) std::size_t ReverseRgbBlocks(std::uint8_t* dst,
                                                              const std::uint8_t* src,
                                                              std::size_t pixels) {
    const __m128i turn = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, 0);
    std::size_t j = 0;
    for (; j + 6 <= pixels; j += 5) {
        const std::size_t first = pixels - 5 - j;  // source pixel that ends up last
        const __m128i block =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + kRgbBytes * first - 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + kRgbBytes * j),
                         _mm_shuffle_epi8(block, turn));
    }
    return j;
}

__attribute__((target("ssse3"))) std::size_t ReverseGrayBlocks(std::uint8_t* dst,
                                                               const std::uint8_t* src,
                                                               std::size_t pixels) {
    const __m128i turn = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    std::size_t j = 0;
    for (; j + 16 <= pixels; j += 16) {
        const __m128i block =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + pixels - 16 - j));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), _mm_shuffle_epi8(block, turn));
    }
    return j;
}

constexpr int kBlockPixels = 16;

// Shuffle that gathers colour component c of 16 pixels from the v-th 16 bytes of 48.
struct ShuffleMask {
    alignas(16) std::int8_t bytes[16];
};
constexpr ShuffleMask MakeGather(int component, int vector) {
    ShuffleMask mask{};
    for (int p = 0; p < kBlockPixels; ++p) {
        const int source = 3 * p + component - 16 * vector;
        mask.bytes[p] = source >= 0 && source < 16 ? static_cast<std::int8_t>(source) : -128;
    }
    return mask;
}
constexpr ShuffleMask kGather[3][3] = {
    {MakeGather(0, 0), MakeGather(0, 1), MakeGather(0, 2)},
    {MakeGather(1, 0), MakeGather(1, 1), MakeGather(1, 2)},
    {MakeGather(2, 0), MakeGather(2, 1), MakeGather(2, 2)},
};

__attribute__((target("ssse3"))) __m128i Gather(const __m128i (&block)[3], int component) {
    const auto mask = [component](int vector) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(kGather[component][vector].bytes));
    };
    return _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(block[0], mask(0)), _mm_shuffle_epi8(block[1], mask(1))),
        _mm_shuffle_epi8(block[2], mask(2)));
}

// Eight greys in 16-bit lanes from eight (red, green) byte pairs and eight blues.
__attribute__((target("ssse3"))) __m128i GrayLanes(__m128i redGreen, __m128i blue) {
    const __m128i weightsN = _mm_set1_epi16(static_cast<short>((59 << 8) | 30));
    const __m128i weightsE = _mm_set1_epi16(static_cast<short>((-56 << 8) | (-20 & 0xFF)));
    const __m128i weighted = _mm_add_epi16(_mm_maddubs_epi16(redGreen, weightsN),
                                           _mm_mullo_epi16(blue, _mm_set1_epi16(11)));
    const __m128i e = _mm_add_epi16(_mm_maddubs_epi16(redGreen, weightsE), blue);
    // The compare gives -1 where E < 0.
    const __m128i adjusted = _mm_add_epi16(weighted, _mm_cmplt_epi16(e, _mm_setzero_si128()));
    // x / 100 = (x * 5243) >> 19 for every x up to 25500.
    return _mm_srli_epi16(_mm_mulhi_epu16(adjusted, _mm_set1_epi16(5243)), 3);
}

// Converts whole blocks of 16 pixels; returns the number of pixels done.
__attribute__((target("ssse3"))) int ConvertBlocks(std::uint8_t* dst, const std::uint8_t* src,
                                                   int count) {
    int p = 0;
    for (; p + kBlockPixels <= count; p += kBlockPixels) {
        const std::uint8_t* bytes = src + 3 * p;
        const __m128i block[3] = {
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32)),
        };
        if (p > 0) {
            // Runs of one colour are common: a block equal to the pixel before it repeats
            // that pixel's grey.
            const __m128i same = _mm_and_si128(
                _mm_cmpeq_epi8(block[0],
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes - 3))),
                _mm_and_si128(
                    _mm_cmpeq_epi8(block[1],
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 13))),
                    _mm_cmpeq_epi8(block[2],
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 29)))));
            if (_mm_movemask_epi8(same) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + p),
                                 _mm_set1_epi8(static_cast<char>(dst[p - 1])));
                continue;
            }
        }
        const __m128i red = Gather(block, 0);
        const __m128i green = Gather(block, 1);
        const __m128i blue = Gather(block, 2);
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = GrayLanes(_mm_unpacklo_epi8(red, green), _mm_unpacklo_epi8(blue, zero));
        const __m128i high =
            GrayLanes(_mm_unpackhi_epi8(red, green), _mm_unpackhi_epi8(blue, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + p), _mm_packus_epi16(low, high));
    }
    return p;
}

__attribute__((target("ssse3"))) void ReverseRgbSsse3(std::uint8_t* dst, const std::uint8_t* src,
                                                      std::size_t pixels) {
    ReverseRgbFrom(dst, src, pixels, ReverseRgbBlocks(dst, src, pixels));
}

__attribute__((target("ssse3"))) void ReverseGraySsse3(std::uint8_t* dst, const std::uint8_t* src,
                                                       std::size_t pixels) {
    ReverseGrayFrom(dst, src, pixels, ReverseGrayBlocks(dst, src, pixels));
}

__attribute__((target("ssse3"))) void ConvertToGraySsse3(std::uint8_t* dst, const std::uint8_t* src,
                                                         int count) {
    ConvertToGrayFrom(dst, src, count, ConvertBlocks(dst, src, count));
}

constexpr LineKernels kSsse3Kernels = {ReverseRgbSsse3, ReverseGraySsse3, ConvertToGraySsse3,
                                       false};

constexpr int kWideBlockPixels = 32;

// A shuffle mask of Gather in both 128-bit halves.
__attribute__((target("avx2"))) __m256i GatherMask32(int component, int vector) {
    return _mm256_broadcastsi128_si256(
        _mm_load_si128(reinterpret_cast<const __m128i*>(kGather[component][vector].bytes)));
}

// The gathers of Gather with each 128-bit half working on its own 16 pixels.
__attribute__((target("avx2"))) __m256i Gather32(const __m256i (&block)[3], int component) {
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(block[0], GatherMask32(component, 0)),
                        _mm256_shuffle_epi8(block[1], GatherMask32(component, 1))),
        _mm256_shuffle_epi8(block[2], GatherMask32(component, 2)));
}

// GrayLanes for sixteen pixels.
__attribute__((target("avx2"))) __m256i GrayLanes32(__m256i redGreen, __m256i blue) {
    const __m256i weightsN = _mm256_set1_epi16(static_cast<short>((59 << 8) | 30));
    const __m256i weightsE = _mm256_set1_epi16(static_cast<short>((-56 << 8) | (-20 & 0xFF)));
    const __m256i weighted = _mm256_add_epi16(_mm256_maddubs_epi16(redGreen, weightsN),
                                              _mm256_mullo_epi16(blue, _mm256_set1_epi16(11)));
    const __m256i e = _mm256_add_epi16(_mm256_maddubs_epi16(redGreen, weightsE), blue);
    const __m256i adjusted =
        _mm256_add_epi16(weighted, _mm256_cmpgt_epi16(_mm256_setzero_si256(), e));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(adjusted, _mm256_set1_epi16(5243)), 3);
}

__attribute__((target("avx2"))) __m256i LoadHalves(const std::uint8_t* low,
                                                   const std::uint8_t* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

__attribute__((target("avx2"))) __m256i Load32(const std::uint8_t* data) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
}

// ConvertBlocks 32 pixels a step: the low half of every vector holds the first 16 pixels, the
// high half the next 16.
__attribute__((target("avx2"))) int ConvertWideBlocks(std::uint8_t* dst, const std::uint8_t* src,
                                                      int count) {
    int p = 0;
    for (; p + kWideBlockPixels <= count; p += kWideBlockPixels) {
        const std::uint8_t* bytes = src + 3 * p;
        if (p > 0) {
            // A block equal to the pixel before it repeats that pixel's grey.
            const __m256i same = _mm256_and_si256(
                _mm256_cmpeq_epi8(Load32(bytes), Load32(bytes - 3)),
                _mm256_and_si256(_mm256_cmpeq_epi8(Load32(bytes + 32), Load32(bytes + 29)),
                                 _mm256_cmpeq_epi8(Load32(bytes + 64), Load32(bytes + 61))));
            if (_mm256_movemask_epi8(same) == -1) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + p),
                                    _mm256_set1_epi8(static_cast<char>(dst[p - 1])));
                continue;
            }
        }
        const __m256i block[3] = {
            LoadHalves(bytes, bytes + 48),
            LoadHalves(bytes + 16, bytes + 64),
            LoadHalves(bytes + 32, bytes + 80),
        };
        const __m256i red = Gather32(block, 0);
        const __m256i green = Gather32(block, 1);
        const __m256i blue = Gather32(block, 2);
        const __m256i zero = _mm256_setzero_si256();
        const __m256i low =
            GrayLanes32(_mm256_unpacklo_epi8(red, green), _mm256_unpacklo_epi8(blue, zero));
        const __m256i high =
            GrayLanes32(_mm256_unpackhi_epi8(red, green), _mm256_unpackhi_epi8(blue, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + p), _mm256_packus_epi16(low, high));
    }
    return p;
}

__attribute__((target("avx2"))) void ConvertToGrayAvx2(std::uint8_t* dst, const std::uint8_t* src,
                                                       int count) {
    const int wide = ConvertWideBlocks(dst, src, count);
    const int done = wide + ConvertBlocks(dst + wide, src + 3 * wide, count - wide);
    ConvertToGrayFrom(dst, src, count, done);
}

constexpr LineKernels kAvx2Kernels = {ReverseRgbSsse3, ReverseGraySsse3, ConvertToGrayAvx2, true};

#endif

LineKernels ChooseKernels() {
#if defined(QV_SSSE3_KERNELS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        return kAvx2Kernels;
    }
    if (__builtin_cpu_supports("ssse3")) {
        return kSsse3Kernels;
    }
#endif
    return kScalarKernels;
}

}  // namespace

const LineKernels kScalarKernels = {ReverseRgbScalar, ReverseGrayScalar, ConvertToGrayScalar,
                                    false};

const LineKernels& SelectedKernels() {
    static const LineKernels selected = ChooseKernels();
    return selected;
}

}  // namespace kernels
