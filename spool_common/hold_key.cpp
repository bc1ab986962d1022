/*
 * Checks and spells the digit keys of held jobs: the text test is the one gate, and a key given as
 * a number is turned into text and put through it.
 */
#include "spool_common/hold_key.h"

#include <algorithm>

namespace qvspool {

bool IsHoldKey(std::string_view key) {
    return key.size() >= static_cast<std::size_t>(kHoldKeyMinDigits) &&
           key.size() <= static_cast<std::size_t>(kHoldKeyMaxDigits) &&
           std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> HoldKeyFromNumber(long long number) {
    if (number < 0) {
        return std::nullopt;
    }
    // 99999999 passes; 100000000 has nine digits and gives nothing.
    std::string digits = std::to_string(number);
    if (!IsHoldKey(digits)) {
        return std::nullopt;
    }
    return digits;
}

std::string HoldKeyRule() {
    return "The hold key must be " + std::to_string(kHoldKeyMinDigits) + " to " +
           std::to_string(kHoldKeyMaxDigits) + " digits.";
}

}  // namespace qvspool
