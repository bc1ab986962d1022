/*
 * Checks the run-length coding of a single line: hand-worked records first, then the limits on
 * runs, the repeat byte and the output buffer, and finally random lines against a simple second
 * coder. A record starts with the line's repeat count minus one. After it, a code of 0 to 127
 * means that one pixel follows and is repeated code plus one times, and a code of 129 to 255 means
 * that 257 minus code different pixels follow. The coder owns no memory by itself, so whoever
 * calls CompressLine frees outBuffer afterwards.
 */
#include "output/line_coder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "output/page_body.h"
#include "tests/output/test_pages.h"

namespace {

// Codes one line with a fresh coder and releases the coder's buffer.
std::vector<std::uint8_t> Code(const std::vector<std::uint8_t>& line, int pixelBytes,
                               int repeatCount = 1) {
    // Starts without a buffer, so CompressLine has to allocate one. The coded bytes are copied out
    // before it is freed.
    LineCoder coder{static_cast<std::int32_t>(line.size()), repeatCount, pixelBytes, nullptr, 0};
    const int length = CompressLine(&coder, line.data());
    std::vector<std::uint8_t> coded;
    if (length > 0) {
        coded.assign(coder.outBuffer, coder.outBuffer + length);
    }
    std::free(coder.outBuffer);
    return coded;
}

std::vector<std::uint8_t> Repeated(std::vector<std::uint8_t> pixel, std::size_t count) {
    std::vector<std::uint8_t> line;
    for (std::size_t i = 0; i < count; ++i) {
        line.insert(line.end(), pixel.begin(), pixel.end());
    }
    return line;
}

// Grey pixels 1, 2, 3, ... (mod 256, never two equal neighbours) from first on.
std::vector<std::uint8_t> Ascending(std::size_t count, int first = 1) {
    std::vector<std::uint8_t> line(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The cast wraps after 255 to 0, so neighbours still differ on lines longer than 256
        // pixels.
        line[i] = static_cast<std::uint8_t>(first + static_cast<int>(i));
    }
    return line;
}

std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TEST(CompressLineTest, ExamplesOfTheCoding) {
    // Traced for 05 07 07: 00 is the line written once, 00 05 is a lone pixel and 01 07 is 07
    // twice. A lone pixel is written as a repeat of one because 257 - 1 = 256 does not fit a byte.
    const struct {
        const char* name;
        std::vector<std::uint8_t> line;
        int pixelBytes;
        std::vector<std::uint8_t> record;
    } kCases[] = {
        {"repeat then last alone", Bytes({0x0A, 0x0A, 0x0A, 0x14}), 1,
         Bytes({0x00, 0x02, 0x0A, 0x00, 0x14})},
        {"single literal before a repeat", Bytes({0x05, 0x07, 0x07}), 1,
         Bytes({0x00, 0x00, 0x05, 0x01, 0x07})},
        {"literal of two, then a repeat", Bytes({0x01, 0x02, 0x03, 0x03}), 1,
         Bytes({0x00, 0xFF, 0x01, 0x02, 0x01, 0x03})},
        {"literal to the end", Bytes({0x01, 0x02, 0x03}), 1, Bytes({0x00, 0xFE, 0x01, 0x02, 0x03})},
        {"two white colour pixels", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 3,
         Bytes({0x00, 0x01, 0xFF, 0xFF, 0xFF})},
        {"one grey pixel", Bytes({0x42}), 1, Bytes({0x00, 0x00, 0x42})},
        {"one colour pixel", Bytes({1, 2, 3}), 3, Bytes({0x00, 0x00, 1, 2, 3})},
        {"colour pixels differing in the last byte", Bytes({1, 2, 3, 1, 2, 4, 1, 2, 4}), 3,
         Bytes({0x00, 0x00, 1, 2, 3, 0x01, 1, 2, 4})},
        {"colour pixels differing in the first byte", Bytes({9, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}),
         3, Bytes({0x00, 0x00, 9, 2, 3, 0x02, 1, 2, 3})},
        {"literal of three before a repeat", Bytes({1, 2, 3, 4, 4}), 1,
         Bytes({0x00, 0xFE, 1, 2, 3, 0x01, 4})},
        {"two-byte pixels", Bytes({1, 2, 1, 2, 3, 4}), 2, Bytes({0x00, 0x01, 1, 2, 0x00, 3, 4})},
        {"two different pixels", Bytes({7, 8}), 1, Bytes({0x00, 0xFF, 7, 8})},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Code(c.line, c.pixelBytes), c.record) << c.name;
    }
}

// A code covers at most 128 pixels, whether repeated or different. 130 equal pixels become 0x7F
// for 128 and 0x01 for the other two. With 129 the one left over gets 0x00.
TEST(CompressLineTest, RunsStopAt128Pixels) {
    for (const int pixelBytes : {1, 3}) {
        const std::vector<std::uint8_t> pixel(static_cast<std::size_t>(pixelBytes), 0x5A);
        const auto withPixel = [&pixel](std::vector<std::uint8_t> bytes) {
            bytes.insert(bytes.end(), pixel.begin(), pixel.end());
            return bytes;
        };
        EXPECT_EQ(Code(Repeated(pixel, 130), pixelBytes),
                  Concat({withPixel(Bytes({0x00, 0x7F})), withPixel(Bytes({0x01}))}))
            << pixelBytes;
        EXPECT_EQ(Code(Repeated(pixel, 128), pixelBytes), withPixel(Bytes({0x00, 0x7F})))
            << pixelBytes;
        EXPECT_EQ(Code(Repeated(pixel, 129), pixelBytes),
                  Concat({withPixel(Bytes({0x00, 0x7F})), withPixel(Bytes({0x00}))}))
            << pixelBytes;
        EXPECT_EQ(Code(Repeated(pixel, 256), pixelBytes),
                  Concat({withPixel(Bytes({0x00, 0x7F})), withPixel(Bytes({0x7F}))}))
            << pixelBytes;
    }
    // 129 and 200 pixels without equal neighbours.
    EXPECT_EQ(Code(Ascending(129), 1),
              Concat({Bytes({0x00, 0x81}), Ascending(128), Bytes({0x00, 129})}));
    // 128 different pixels give 257 - 128 = 0x81. The other 72 begin with value 129 and give 257 -
    // 72 = 0xB9.
    EXPECT_EQ(Code(Ascending(200), 1),
              Concat({Bytes({0x00, 0x81}), Ascending(128), Bytes({0xB9}), Ascending(72, 129)}));
    EXPECT_EQ(Code(Ascending(128), 1), Concat({Bytes({0x00, 0x81}), Ascending(128)}));
}

TEST(CompressLineTest, RepeatByteAndEmptyLine) {
    EXPECT_EQ(Code(Bytes({1, 1}), 1, 5), Bytes({0x04, 0x01, 0x01}));
    EXPECT_EQ(Code(Bytes({}), 3), Bytes({0x00}));
    // 256 is the largest repeat count the byte can hold. An empty line still produces this byte
    // and nothing else.
    EXPECT_EQ(Code(Bytes({}), 1, 256), Bytes({0xFF}));
}

TEST(CompressLineTest, BufferIsAtLeast64KiBAndTwiceTheLine) {
    LineCoder coder{300, 1, 3, nullptr, 0};
    const std::vector<std::uint8_t> small(300, 0x11);
    // 300 bytes are 100 equal colour pixels, which fit one code: repeat byte, code and three pixel
    // bytes make 5.
    EXPECT_EQ(CompressLine(&coder, small.data()), 5);
    EXPECT_EQ(coder.outCapacity, 65536u);
    const std::vector<std::uint8_t> wide(40000 * 3, 0x22);
    // The same coder is used again with a longer line. Twice 120000 bytes exceeds 64 KiB, so the
    // buffer has to grow to 240000.
    coder.lineBytes = static_cast<std::int32_t>(wide.size());
    EXPECT_GT(CompressLine(&coder, wide.data()), 0);
    EXPECT_EQ(coder.outCapacity, 240000u);
    // A buffer that is large enough is kept as it is.
    std::uint8_t* const kept = coder.outBuffer;
    // Going back to a short line must neither shrink nor replace the buffer, so a coder can be
    // kept for lines of changing length.
    coder.lineBytes = 300;
    EXPECT_EQ(CompressLine(&coder, small.data()), 5);
    EXPECT_EQ(coder.outBuffer, kept);
    EXPECT_EQ(coder.outCapacity, 240000u);
    std::free(coder.outBuffer);
}

// The coding walked pixel by pixel, as plainly as it can be written.
std::vector<std::uint8_t> PlainCoding(const std::vector<std::uint8_t>& line, std::size_t u) {
    const std::size_t n = line.size() / u;
    const auto same = [&](std::size_t a, std::size_t b) {
        return std::memcmp(&line[a * u], &line[b * u], u) == 0;
    };
    // The repeat byte for a line written once, which matches the default repeatCount of Code.
    std::vector<std::uint8_t> out{0x00};
    std::size_t i = 0;
    while (i < n) {
        // Handled before the comparison below, which would read a pixel beyond the end of the
        // line.
        if (i == n - 1) {
            out.push_back(0x00);
            out.insert(out.end(), line.begin() + i * u, line.begin() + (i + 1) * u);
            break;
        }
        std::size_t k = 1;
        if (same(i, i + 1)) {
            while (k < 128 && i + k < n && same(i, i + k)) {
                ++k;
            }
            out.push_back(static_cast<std::uint8_t>(k - 1));
            out.insert(out.end(), line.begin() + i * u, line.begin() + (i + 1) * u);
        } else {
            std::size_t j = i + 1;
            // Stops at the first pixel that equals its right neighbour. That pixel opens the next
            // repeat and is not part of this literal, so the length is j - i. If no such pair is
            // found, the literal runs to the end of the line. For 1 2 3 3, j stops at 2, the
            // length is 2 and the code is 257 - 2 = 0xFF.
            while (j + 1 < n && !same(j, j + 1)) {
                ++j;
            }
            k = (j + 1 < n ? j : n) - i;
            // Pixels beyond 128 are not lost: i moves on by k, and the next turn starts with them.
            k = k > 128 ? 128 : k;
            out.push_back(static_cast<std::uint8_t>(k == 1 ? 0 : 257 - k));
            out.insert(out.end(), line.begin() + i * u, line.begin() + (i + k) * u);
        }
        i += k;
    }
    return out;
}

TEST(CompressLineTest, AgreesWithThePlainWalkOnEveryWidthAndAlignment) {
    // Lines of runs of random length over few values, so that runs start and end at every
    // offset of the word and vector steps.
    std::mt19937 random(2024);
    for (const std::size_t u : {std::size_t{1}, std::size_t{3}, std::size_t{2}, std::size_t{4}}) {
        // Steps by one up to 300 pixels, then by 37 up to 670.
        for (std::size_t n = 1; n <= 700; n += (n < 300 ? 1 : 37)) {
            for (int round = 0; round < 3; ++round) {
                std::vector<std::uint8_t> line(n * u);
                // The first round has runs of at most 3 pixels, which gives many literals. The
                // other two allow up to 200 and so can pass the limit of 128.
                const unsigned longest = 1 + random() % (round == 0 ? 3 : 200);
                for (std::size_t i = 0; i < n;) {
                    const std::size_t run = 1 + random() % longest;
                    std::uint8_t pixel[4];
                    for (auto& byte : pixel) {
                        // With bytes of just 0 and 1, neighbouring pixels often differ in a single
                        // byte, and two runs in a row may turn out equal and join into a longer
                        // one.
                        byte = static_cast<std::uint8_t>(random() % 2);
                    }
                    for (std::size_t r = 0; r < run && i < n; ++r, ++i) {
                        std::memcpy(&line[i * u], pixel, u);
                    }
                }
                ASSERT_EQ(Code(line, static_cast<int>(u)), PlainCoding(line, u))
                    << "pixel bytes " << u << ", pixels " << n << ", round " << round;
            }
        }
    }
}

}  // namespace
