/*
 * Compares ConvertToGray with the same weighted sum worked out in 80-bit long double. The
 * comparison covers the whole RGB cube, lines of 0 to 300 pixels and counts that must convert
 * nothing. A guard byte behind the output shows writes past the end. The reference depends on the
 * machine's long double, so the fixture skips the tests where that type has another precision.
 */
#include "output/gray_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "output/page_body.h"

namespace {

// The printer's grey: weights as doubles, summed in x87 extended precision, truncated.
std::uint8_t ExtendedGray(unsigned red, unsigned green, unsigned blue) {
    // Blue and green are added first, then red, because rounding depends on the order. The weights
    // are double constants widened afterwards, and their sum lies just below 1, which is why white
    // gives 254 and not 255.
    const long double sum =
        (static_cast<long double>(blue) * 0.11 + static_cast<long double>(green) * 0.59) +
        static_cast<long double>(red) * 0.30;
    return static_cast<std::uint8_t>(static_cast<unsigned>(sum));
}

// The same sum in plain double. It is no expected value, but serves to count how often the shorter
// precision gives another grey.
std::uint8_t DoubleGray(unsigned red, unsigned green, unsigned blue) {
    const double sum = (blue * 0.11 + green * 0.59) + red * 0.30;
    return static_cast<std::uint8_t>(static_cast<unsigned>(sum));
}

std::vector<std::uint8_t> Gray(const std::vector<std::uint8_t>& rgb) {
    // One byte more than there are pixels. The last keeps 0xA5 unless the conversion writes too
    // far.
    std::vector<std::uint8_t> gray(rgb.size() / 3 + 1, 0xA5);
    ConvertToGray(gray.data(), rgb.data(), static_cast<std::int16_t>(rgb.size() / 3));
    return gray;
}

class ConvertToGrayTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A 64-bit mantissa marks the x87 format. With another long double, ExtendedGray would
        // give other values and the comparisons would mean nothing.
        if (std::numeric_limits<long double>::digits != 64) {
            GTEST_SKIP() << "no 80-bit long double on this machine";
        }
    }
};

TEST_F(ConvertToGrayTest, ExampleColours) {
    // For 10, 20, 30 the sum is 3.3 + 11.8 + 3.0 = 18.1, cut to 18. Pure red gives 76.5 and is cut
    // to 76, not rounded up.
    const struct {
        std::uint8_t red, green, blue, gray;
    } kCases[] = {
        {255, 255, 255, 254}, {128, 128, 128, 127}, {100, 100, 100, 99}, {255, 0, 0, 76},
        {0, 255, 0, 150},     {0, 0, 255, 28},      {10, 20, 30, 18},    {0, 0, 0, 0},
    };
    for (const auto& c : kCases) {
        const std::vector<std::uint8_t> gray = Gray({c.red, c.green, c.blue});
        EXPECT_EQ(gray[0], c.gray) << int(c.red) << "," << int(c.green) << "," << int(c.blue);
        EXPECT_EQ(ExtendedGray(c.red, c.green, c.blue), c.gray);
    }
}

TEST_F(ConvertToGrayTest, EveryColourMatchesTheExtendedPrecisionSum) {
    // One line per red and green, blue running through all values.
    std::array<std::uint8_t, 256 * 3> line{};
    std::array<std::uint8_t, 256> gray{};
    std::array<std::uint8_t, 256> pieces{};
    // One pixel less than a 16-pixel block. 256 is 17 times 15 plus 1, so the last piece holds a
    // single pixel.
    constexpr unsigned kPiece = 15;
    // Counted instead of asserted one by one, since 16,777,216 colours could otherwise print as
    // many failures.
    std::size_t mismatches = 0;
    std::size_t doubleDiffers = 0;
    unsigned firstBad[3] = {};
    for (unsigned red = 0; red < 256; ++red) {
        for (unsigned green = 0; green < 256; ++green) {
            for (unsigned blue = 0; blue < 256; ++blue) {
                line[3 * blue] = static_cast<std::uint8_t>(red);
                line[3 * blue + 1] = static_cast<std::uint8_t>(green);
                line[3 * blue + 2] = static_cast<std::uint8_t>(blue);
            }
            // Whole lines take the vector path; pieces shorter than its blocks the plain one.
            ConvertToGray(gray.data(), line.data(), 256);
            for (unsigned blue = 0; blue < 256; blue += kPiece) {
                const unsigned count = blue + kPiece <= 256 ? kPiece : 256 - blue;
                ConvertToGray(pieces.data() + blue, line.data() + 3 * blue,
                              static_cast<std::int16_t>(count));
            }
            for (unsigned blue = 0; blue < 256; ++blue) {
                const std::uint8_t expected = ExtendedGray(red, green, blue);
                // The increment runs just for a wrong colour, and its old value is 0 only the
                // first time, so firstBad keeps the first one.
                if ((gray[blue] != expected || pieces[blue] != expected) && mismatches++ == 0) {
                    firstBad[0] = red;
                    firstBad[1] = green;
                    firstBad[2] = blue;
                }
                doubleDiffers += DoubleGray(red, green, blue) != expected ? 1 : 0;
            }
        }
    }
    EXPECT_EQ(mismatches, 0u) << "first at " << firstBad[0] << "," << firstBad[1] << ","
                              << firstBad[2];
    // The reference really is extended precision: plain doubles differ on many colours.
    EXPECT_GT(doubleDiffers, 10000u);
}

TEST_F(ConvertToGrayTest, RunsOfEqualColoursAndEveryLength) {
    // Runs of random length start and end at every place of a 16-pixel block.
    std::mt19937 random(77);
    for (unsigned count = 0; count <= 300; ++count) {
        std::vector<std::uint8_t> rgb(3 * count);
        for (unsigned p = 0; p < count;) {
            // Runs of 1 to 40 pixels can cover two whole blocks or stay inside one. The inner loop
            // cuts the last run at the end of the line.
            const unsigned run = 1 + random() % 40;
            const std::uint8_t colour[3] = {static_cast<std::uint8_t>(random()),
                                            static_cast<std::uint8_t>(random()),
                                            static_cast<std::uint8_t>(random())};
            for (unsigned r = 0; r < run && p < count; ++r, ++p) {
                std::memcpy(&rgb[3 * p], colour, 3);
            }
        }
        const std::vector<std::uint8_t> gray = Gray(rgb);
        for (unsigned p = 0; p < count; ++p) {
            ASSERT_EQ(gray[p], ExtendedGray(rgb[3 * p], rgb[3 * p + 1], rgb[3 * p + 2]))
                << "pixel " << p << " of " << count;
        }
        // Also checked for a count of 0, where the guard is the sole byte of the vector.
        EXPECT_EQ(gray[count], 0xA5) << "wrote beyond " << count << " pixels";
    }
}

TEST_F(ConvertToGrayTest, CountOfZeroOrLessConvertsNothing) {
    const std::array<std::uint8_t, 3> rgb = {1, 2, 3};
    std::array<std::uint8_t, 2> gray = {0xA5, 0xA5};
    ConvertToGray(gray.data(), rgb.data(), 0);
    // A negative count must behave like 0. Taken as unsigned it would become a huge length.
    ConvertToGray(gray.data(), rgb.data(), -5);
    EXPECT_EQ(gray[0], 0xA5);
}

}  // namespace
