/*
 * Walks the list one comma-separated piece at a time and stops at the first bad one, which the
 * message quotes. The numbers are only checked, not kept.
 */
#include "cli/page_ranges.h"

#include <charconv>

namespace qvcli {
namespace {

// The whole text must be used up, so "3x" fails, as does a number too large for long.
bool PageNumber(std::string_view text, long& number) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && ec == std::errc{} && end == text.data() + text.size() && number >= 1;
}

}  // namespace

int CheckPageRanges(std::string_view text, std::string& error) {
    if (text.empty()) {
        error = "the page list is empty";
        return 2;
    }
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view range = text.substr(0, comma);
        const std::size_t dash = range.find('-');
        long first = 0;
        long last = 0;
        bool ok = PageNumber(range.substr(0, dash), first);
        // In "10-" nothing follows the dash, so last is not read. "1-2-3" fails because "2-3" is
        // no number.
        if (ok && dash != std::string_view::npos && dash + 1 < range.size()) {
            ok = PageNumber(range.substr(dash + 1), last) && first <= last;
        }
        if (!ok) {
            // Appended piecewise: GCC 12 warns falsely (-Wrestrict) on "x" + std::string.
            std::string message(1, '\'');
            message.append(range);
            message.append("' is not a page or a range of pages (pages count from 1: 1-3,7,10-)");
            error = std::move(message);
            return 2;
        }
        if (comma == std::string_view::npos) {
            return 0;
        }
        // After a trailing comma the text is empty, and the next round refuses it.
        text.remove_prefix(comma + 1);
    }
}

}  // namespace qvcli
