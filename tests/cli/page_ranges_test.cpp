/*
 * Checks that CheckPageRanges returns 0 for lists it takes and 2 with a message for lists it
 * refuses.
 */
#include "cli/page_ranges.h"

#include <gtest/gtest.h>

#include <string>

namespace qvcli {
namespace {

TEST(PageRanges, TakesPagesRangesAndOpenEnds) {
    for (const char* list : {"1", "1-3,7", "2,4-", "3-3", "10-12,1"}) {
        std::string error;
        EXPECT_EQ(CheckPageRanges(list, error), 0) << list << ": " << error;
    }
}

TEST(PageRanges, RefusesWhatIsNotAPageList) {
    struct Case {
        const char* list;
        const char* message;
    };
    // The message quotes the refused item, not the whole list: "1, 2" fails on ' 2', blank
    // included, and "1," on the empty item after the comma.
    const Case cases[] = {
        {"", "the page list is empty"}, {"0", "'0' is not a page or a range of pages"},
        {"3-1", "'3-1' is not a page"}, {"1,,2", "'' is not a page"},
        {"-3", "'-3' is not a page"},   {"1-2-3", "'1-2-3' is not a page"},
        {"a", "'a' is not a page"},     {"1, 2", "' 2' is not a page"},
        {"1,", "'' is not a page"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(CheckPageRanges(c.list, error), 2) << c.list;
        // Only the start is compared, so the wording after it may vary.
        EXPECT_TRUE(error.starts_with(c.message)) << c.list << ": " << error;
    }
}

}  // namespace
}  // namespace qvcli
