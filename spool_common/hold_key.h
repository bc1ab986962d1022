// The hold key of private printing: what the printer takes as a key, checked the same way by
// every front end before it reaches the job.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qvspool {

inline constexpr int kHoldKeyMinDigits = 1;
inline constexpr int kHoldKeyMaxDigits = 8;

// True for 1 to 8 decimal digits and nothing else.
bool IsHoldKey(std::string_view key);

// A key given as a number: its digits when they make a key, else nothing.
std::optional<std::string> HoldKeyFromNumber(long long number);

// One sentence for a refused key; never repeats the key itself.
std::string HoldKeyRule();

}  // namespace qvspool
