/*
 * Checks which streams ReadPpmHeader takes as the header of a page with a given raster size, and
 * where it leaves the descriptor. Each case puts a short stream in a file and compares the result:
 * 0 for an accepted header, 1 for a stream that has already ended, -1 for the rest. After success
 * the next byte read must be the first one of the raster.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "filter/page_input.h"
#include "tests/support/temp_dir.h"

namespace {

using qvtest::TempDir;

struct HeaderCase {
    const char* name;
    std::string stream;
    int result;
    char nextByte;  // the byte that follows the header when the result is 0
};

// Names the case in test listings.
void PrintTo(const HeaderCase& c, std::ostream* os) {
    *os << c.name;
}

// The raster size of the paper file in the cases.
constexpr std::int16_t kWidth = 8;
constexpr std::int16_t kHeight = 4;

class PpmHeaderTest : public testing::TestWithParam<HeaderCase> {};

TEST_P(PpmHeaderTest, ReadsOrRefusesTheHeader) {
    const HeaderCase& c = GetParam();
    TempDir dir;
    const int fd = dir.OpenBytes("page.ppm", c.stream);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ReadPpmHeader(fd, kWidth, kHeight), c.result);
    // The position is checked after success alone, since a refused header leaves no raster to
    // read.
    if (c.result == 0) {
        char next = 0;
        ASSERT_EQ(read(fd, &next, 1), 1);
        EXPECT_EQ(next, c.nextByte);
    }
    close(fd);
}

// 70 characters that read as the width.
const std::string k70 = std::string(69, '0') + "8";

// Tokens are parted by exactly one whitespace character, so "P6  8" and "P6\r\n8" fail on an empty
// token, and in "255\n\n" the second line feed already belongs to the raster. A size token that is
// not a number is accepted, while a number must equal the expected size, and the maximum must be
// 255. TokenOf71 ends in 'x' and would pass as a word, so its refusal comes from the limit of 70
// characters.
INSTANTIATE_TEST_SUITE_P(
    Headers, PpmHeaderTest,
    testing::Values(HeaderCase{"LineFeeds", "P6\n8\n4\n255\nX", 0, 'X'},
                    HeaderCase{"Spaces", "P6 8 4 255 X", 0, 'X'},
                    HeaderCase{"UsualForm", "P6\n8 4\n255\n\n", 0, '\n'},
                    HeaderCase{"CommentAfterMagic", "P6\n# made by a test\n8 4\n255\nX", 0, 'X'},
                    HeaderCase{"CommentEndedByReturn", "P6 #c\r8 4 255\tX", 0, 'X'},
                    HeaderCase{"CommentBeforeMagic", "#c\nP6 8 4 255 X", 0, 'X'},
                    HeaderCase{"HashInsideToken", "P6 12#ab 4 255 X", 0, 'X'},
                    HeaderCase{"WordsAreNotNumbers", "P6 wide high max X", 0, 'X'},
                    HeaderCase{"DigitsWithLettersAreNotNumbers", "P6 9px 5px 65535x X", 0, 'X'},
                    HeaderCase{"SignAloneIsNotANumber", "P6 - + 255 X", 0, 'X'},
                    HeaderCase{"SignAndLeadingZeros", "P6 +8 004 0255 X", 0, 'X'},
                    HeaderCase{"OtherWidth", "P6 9 4 255 X", -1, 0},
                    HeaderCase{"OtherHeight", "P6 8 3 255 X", -1, 0},
                    HeaderCase{"SixteenBitMaximum", "P6 8 4 65535 X", -1, 0},
                    HeaderCase{"MaximumOfOne", "P6 8 4 1 X", -1, 0},
                    HeaderCase{"NegativeWidth", "P6 -8 4 255 X", -1, 0},
                    HeaderCase{"WidthBeyondAnyInteger", "P6 99999999999999999999999 4 255 X", -1,
                               0},
                    HeaderCase{"TokenOf70", "P6 " + k70 + " 4 255 X", 0, 'X'},
                    HeaderCase{"TokenOf71", "P6 " + k70 + "x 4 255 X", -1, 0},
                    HeaderCase{"CarriageReturnLineFeed", "P6\r\n8 4\r\n255\r\nX", -1, 0},
                    HeaderCase{"OtherPpmMagic", "P3 8 4 255 X", -1, 0},
                    HeaderCase{"PgmMagic", "P5 8 4 255 X", -1, 0},
                    HeaderCase{"MagicWithMore", "P6x 8 4 255 X", -1, 0},
                    HeaderCase{"MagicCut", "P 8 4 255 X", -1, 0},
                    HeaderCase{"TwoSpaces", "P6  8 4 255 X", -1, 0},
                    HeaderCase{"LeadingSpace", " P6 8 4 255 X", -1, 0},
                    HeaderCase{"EmptyStream", "", 1, 0},
                    HeaderCase{"EndsInsideHeader", "P6 8 4", -1, 0},
                    HeaderCase{"EndsAfterLastToken", "P6 8 4 255", -1, 0},
                    HeaderCase{"EndsInsideComment", "P6\n# no end", -1, 0},
                    HeaderCase{"EndsAfterMagic", "P", -1, 0}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return info.param.name; });

TEST(PpmHeader, StreamEndingAfterARasterGivesOne) {
    TempDir dir;
    const int fd = dir.OpenBytes("page.ppm", "P6 1 1 255\nRGB");
    ASSERT_EQ(ReadPpmHeader(fd, 1, 1), 0);
    char raster[3];
    ASSERT_EQ(read(fd, raster, 3), 3);
    // All of the first page has been read, so the stream ends where a header would begin: that is
    // the normal end and not a broken header.
    EXPECT_EQ(ReadPpmHeader(fd, 1, 1), 1);
    close(fd);
}

}  // namespace
