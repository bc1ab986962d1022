// The page-ranges option: which pages of the document are printed.
#pragma once

#include <string>
#include <string_view>

namespace qvcli {

// Checks a list such as "1-3,7,10-": page numbers from 1, ranges "a-b" with a <= b, and an open
// range "a-" to the end. 0 when it is well formed, else 2 with a one-line reason.
int CheckPageRanges(std::string_view text, std::string& error);

}  // namespace qvcli
