// The blank-page test: with QVSkipBlank on, a page of nothing but white is not printed.
#include "blank_page.h"

#include <cstdint>
#include <cstring>

#include "band_buffer.h"
#include "param_ops.h"
#include "param_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint8_t kWhiteByte = 0xFF;
constexpr std::size_t kSmallestBlankPage = 4;

std::uint64_t LoadWord(const std::uint8_t* data) {
    std::uint64_t word;
    std::memcpy(&word, data, sizeof word);
    return word;
}

}  // namespace

bool IsWhiteRaster(const std::uint8_t* data, std::size_t length) {
    if (length < kSmallestBlankPage) {
        return false;
    }
    std::size_t offset = 0;
#if defined(__SSE2__)
    // 64 bytes a step; a page that is not white usually stops in its first lines.
    const __m128i white = _mm_set1_epi8(static_cast<char>(kWhiteByte));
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
    for (; offset < length; ++offset) {
        if (data[offset] != kWhiteByte) {
            return false;
        }
    }
    return true;
}

int TestBlankPage(FilterJob* job, PageState* page) {
    const char* skipBlank = LookupParamValue("QVSkipBlank");
    if (skipBlank == nullptr) {
        return 0;
    }
    page->flags &= static_cast<std::uint16_t>(~kPageBlank);
    if (std::strcmp(skipBlank, "ON") != 0) {
        return 0;
    }
    const std::int64_t length = std::int64_t{job->pageHeight} * job->bytesPerLine;
    if (bandBuffer == nullptr || length < static_cast<std::int64_t>(kSmallestBlankPage)) {
        return 0;
    }
    if (!IsWhiteRaster(bandBuffer, static_cast<std::size_t>(length))) {
        return 0;
    }
    page->flags |= kPageBlank;
    return 1;
}
