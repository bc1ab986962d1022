// Decimal numbers as the settings texts write them.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "settings/text_chars.h"

// Reads text like strtol in base 10: leading white space and a sign are allowed, reading stops
// at the first character that is not a digit, a text without digits reads as 0. A number beyond
// 32 bits is held at the nearest 32-bit limit.
constexpr std::int32_t ReadDecimal(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && IsSpace(text[pos])) {
        ++pos;
    }
    bool bNegative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        bNegative = text[pos] == '-';
        ++pos;
    }
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t nMagnitude = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        if (nMagnitude < kLimit) {
            nMagnitude = nMagnitude * 10 + (text[pos] - '0');
        }
    }
    const std::int64_t nSigned = bNegative ? -nMagnitude : nMagnitude;
    if (nSigned > std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    if (nSigned < std::numeric_limits<std::int32_t>::min()) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return static_cast<std::int32_t>(nSigned);
}
