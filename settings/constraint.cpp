// The settings record's list of constraint strings.
#include "settings/constraint.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "settings/decimal_text.h"

namespace {

// Measured on the whole text, before anything after the last brace is cut off; exactly 1024
// characters still pass.
constexpr std::size_t kMaxConstraintText = 1024;

// Value of type 1 against one entry: a number, or two numbers joined by '~' in either order.
bool NumberMatches(std::int32_t nValue, std::string_view entry) {
    const std::size_t nTilde = entry.find('~');
    if (nTilde == std::string_view::npos) {
        return nValue == ReadDecimal(entry);
    }
    // Only the first '~' splits the entry, and a side without digits reads as 0. So "10~1" covers
    // 1 to 10, and "~5" covers 0 to 5.
    std::int32_t nLow = ReadDecimal(entry.substr(0, nTilde));
    std::int32_t nHigh = ReadDecimal(entry.substr(nTilde + 1));
    if (nLow > nHigh) {
        std::swap(nLow, nHigh);
    }
    return nLow <= nValue && nValue <= nHigh;
}

}  // namespace

void AddConstraint(const char* pszText, RcInfo* pRcInfo) {
    assert(pRcInfo);
    if (pszText == nullptr) {
        return;
    }
    const std::string_view text(pszText);
    const std::size_t nLastBrace = text.rfind('}');
    if (text.empty() || text.size() > kMaxConstraintText || nLastBrace == std::string_view::npos) {
        return;
    }
    // The count is 16 bits wide; a full list takes no more entries.
    if (pRcInfo->nConstraintCount == std::numeric_limits<std::int16_t>::max()) {
        return;
    }
    // The cut comes before the duplicate search, so "{A,B} x" and "{A,B} y" are both kept as
    // "{A,B}" and the second is not added.
    const std::string_view entry = text.substr(0, nLastBrace + 1);
    auto& list = pRcInfo->ppszConstraint;
    if (std::find(list.begin(), list.end(), entry) != list.end()) {
        return;
    }
    list.emplace_back(entry);
    // Taken from the list's size so that the count and the list agree after each addition.
    pRcInfo->nConstraintCount = static_cast<std::int16_t>(list.size());
}

int CheckConstraint(int nType, const char* pszValue, const char* pszText) {
    if (pszValue == nullptr || pszText == nullptr || nType < 0 || nType > 2) {
        return 0;
    }
    const std::string_view text(pszText);
    // Only the first '{' and the first '}' count; a closing brace ahead of the opening one gives
    // 0, even if a full pair follows.
    const std::size_t nOpen = text.find('{');
    const std::size_t nClose = text.find('}');
    if (nOpen == std::string_view::npos || nClose == std::string_view::npos || nOpen > nClose) {
        return 0;
    }
    const std::string_view value(pszValue);
    const std::int32_t nValue = ReadDecimal(value);
    std::string_view entries = text.substr(nOpen + 1, nClose - nOpen - 1);
    // Takes one entry per round: for "{1~5,8}" and the value "8" with type 1, "1~5" fails, then
    // "8" matches and gives 1. The last entry has no comma, which empties the rest and ends the
    // loop.
    while (!entries.empty()) {
        const std::size_t nComma = entries.find(',');
        const std::string_view entry = entries.substr(0, nComma);
        entries =
            nComma == std::string_view::npos ? std::string_view{} : entries.substr(nComma + 1);
        // Empty entries (",," or "{}") name nothing.
        if (entry.empty()) {
            continue;
        }
        // Text entries must match exactly, blanks and case included: " B" in "{A, B}" does not
        // match "B". Numbers are compared after reading, so "08" matches 8.
        if (nType == 1 ? NumberMatches(nValue, entry) : entry == value) {
            return 1;
        }
    }
    return 0;
}

int FreeConstraint(RcInfo* pRcInfo) {
    assert(pRcInfo);
    auto& list = pRcInfo->ppszConstraint;
    // A negative base is raised to 0 first; cast directly to size_t it would become huge and the
    // loop would drop nothing.
    const auto nBase =
        static_cast<std::size_t>(std::max<std::int16_t>(pRcInfo->nBaseConstraint, 0));
    // Added entries go last first; the static ones stay.
    while (list.size() > nBase) {
        list.pop_back();
    }
    pRcInfo->nConstraintCount = pRcInfo->nBaseConstraint;
    return pRcInfo->nConstraintCount;
}
