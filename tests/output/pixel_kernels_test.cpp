// Every vector loop against its plain twin, on lines of many lengths and contents.
#include "output/pixel_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Lines with long runs, short runs and noise, so every branch of the loops is taken.
std::vector<std::uint8_t> TestLine(std::size_t bytes, unsigned seed) {
    // The seed and the length fix the line, so a failure can be repeated from the numbers in its
    // message. The 32 bytes past the asked length hold the same kind of data, not zeros, so a loop
    // that lets them into its result is likely to differ from the plain one.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> line(bytes + 32);
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t run = random() % 40 + 1;
        const auto value = static_cast<std::uint8_t>(random() % 3 == 0 ? 0xFF : random());
        const bool noise = random() % 2 == 0;
        for (std::size_t k = 0; k < run && i < line.size(); ++k, ++i) {
            line[i] = noise ? static_cast<std::uint8_t>(random()) : value;
        }
    }
    return line;
}

// Several lengths fall just below, on and just above 16 and 64, where a vector loop passes from
// whole blocks to the remaining bytes, and 0 and 1 leave no pair to look at.
constexpr std::size_t kLengths[] = {0, 1, 2, 5, 15, 16, 17, 31, 48, 63, 64, 65, 100, 301, 1000};

TEST(PixelKernels, ScanningLoopsFindWhatThePlainLoopsFind) {
    for (const std::size_t length : kLengths) {
        for (unsigned seed = 1; seed <= 20; ++seed) {
            const std::vector<std::uint8_t> line = TestLine(3 * length + 3, seed);
            const std::uint8_t* data = line.data();
            // Steps of 7 make the starts fall at changing distances from a block boundary, so the
            // loops also begin in the middle of a block. With length 0 this loop has no turn, and
            // only AllWhite is checked.
            for (std::size_t start = 0; start < length; start += 7) {
                for (const std::size_t step : {1u, 3u}) {
                    EXPECT_EQ(kernels::FirstChange(data, start, length, step),
                              kernels::FirstChangeScalar(data, start, length, step))
                        << length << " " << seed << " " << start << " " << step;
                }
                EXPECT_EQ(kernels::FirstPairOfGray(data, start, length),
                          kernels::FirstPairOfGrayScalar(data, start, length))
                    << length << " " << seed << " " << start;
                EXPECT_EQ(kernels::FirstPairOfRgb(data, start, length, 3 * length + 3),
                          kernels::FirstPairOfRgbScalar(data, start, length))
                    << length << " " << seed << " " << start;
#if defined(QV_AVX2_SCANS)
                // The AVX2 loops are called by name here, so the selection has to be asked first:
                // on a processor without these instructions the call would end the test program.
                if (kernels::SelectedKernels().wideScans) {
                    for (const std::size_t step : {1u, 3u}) {
                        EXPECT_EQ(kernels::FirstChangeAvx2(data, start, length, step),
                                  kernels::FirstChangeScalar(data, start, length, step))
                            << "wide, " << length << " " << seed << " " << start << " " << step;
                    }
                    EXPECT_EQ(kernels::FirstPairOfGrayAvx2(data, start, length),
                              kernels::FirstPairOfGrayScalar(data, start, length))
                        << "wide, " << length << " " << seed << " " << start;
                    EXPECT_EQ(kernels::FirstPairOfRgbAvx2(data, start, length, 3 * length + 3),
                              kernels::FirstPairOfRgbScalar(data, start, length))
                        << "wide, " << length << " " << seed << " " << start;
                }
#endif
            }
            EXPECT_EQ(kernels::AllWhite(data, length), kernels::AllWhiteScalar(data, length))
                << length << " " << seed;
            // A random line is rarely white throughout, so the true answer gets a line of its own.
            // For length 0 it is empty and has to count as white.
            const std::vector<std::uint8_t> white(length, 0xFF);
            EXPECT_TRUE(kernels::AllWhite(white.data(), length)) << length;
        }
    }
}

TEST(PixelKernels, SelectedLineLoopsGiveWhatThePlainLoopsGive) {
    const kernels::LineKernels& fast = kernels::SelectedKernels();
    const kernels::LineKernels& plain = kernels::kScalarKernels;
    for (const std::size_t pixels : kLengths) {
        for (unsigned seed = 1; seed <= 10; ++seed) {
            const std::vector<std::uint8_t> line = TestLine(3 * pixels, seed);
            // Both buffers have 16 zero bytes past the longest result and are compared whole, so a
            // stray nonzero store past the end of the line shows as a difference.
            std::vector<std::uint8_t> a(3 * pixels + 16, 0);
            std::vector<std::uint8_t> b(3 * pixels + 16, 0);
            fast.reverseRgb(a.data(), line.data(), pixels);
            plain.reverseRgb(b.data(), line.data(), pixels);
            EXPECT_EQ(a, b) << "reverse colour, " << pixels << " pixels, seed " << seed;
            // The grey loops fill the first third of the line; the rest still holds the reversed
            // colour line, the same in both buffers, so the whole comparison stays valid.
            fast.reverseGray(a.data(), line.data(), pixels);
            plain.reverseGray(b.data(), line.data(), pixels);
            EXPECT_EQ(a, b) << "reverse grey, " << pixels << " pixels, seed " << seed;
            fast.convertToGray(a.data(), line.data(), static_cast<int>(pixels));
            plain.convertToGray(b.data(), line.data(), static_cast<int>(pixels));
            EXPECT_EQ(a, b) << "grey, " << pixels << " pixels, seed " << seed;
        }
    }
}

}  // namespace
