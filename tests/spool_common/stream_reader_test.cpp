// The reader of a renderer's pipe: whatever pieces the writer makes, the bytes come out in order
// and whole, lines that straddle two reads included, and the end and errors are told apart.

#include "spool_common/stream_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/descriptors.h"

namespace {

using qvspool::StreamReader;
using qvtest::MakePipe;
using qvtest::UniqueFd;

std::vector<std::uint8_t> Stream(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : bytes) {
        state = state * 1103515245 + 12345;
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

// Writes bytes in pieces of the given sizes, taken in turn, then closes the pipe.
std::thread Writer(UniqueFd fd, const std::vector<std::uint8_t>& bytes,
                   std::vector<std::size_t> pieces) {
    return std::thread([fd = std::move(fd), &bytes, pieces = std::move(pieces)]() mutable {
        std::size_t done = 0;
        for (std::size_t i = 0; done < bytes.size(); ++i) {
            const std::size_t n = std::min(pieces[i % pieces.size()], bytes.size() - done);
            ASSERT_TRUE(
                qvtest::WriteAll(fd.get(), {reinterpret_cast<const char*>(&bytes[done]), n}));
            done += n;
        }
        fd.reset();
    });
}

TEST(StreamReader, LinesComeOutWholeWhateverPiecesTheWriterMakes) {
    struct Case {
        const char* name;
        std::vector<std::size_t> pieces;
        std::size_t line;
    };
    // 7441 does not divide the reader's buffer: lines straddle two reads and are copied.
    const Case cases[] = {
        {"Ghostscript's 4 KiB writes, A4 RGB lines", {4096}, 2480 * 3},
        {"odd small writes, odd lines", {1, 4095, 333, 70000}, 7441},
        {"writes larger than the pipe", {3 << 20}, 7441},
        {"one-byte lines", {4096, 17}, 1},
    };
    const std::vector<std::uint8_t> bytes = Stream((5 << 20) + 7441 * 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::Pipe pipe = MakePipe();
        std::thread writer = Writer(std::move(pipe.write), bytes, c.pieces);
        StreamReader reader(pipe.read.get());
        std::vector<std::uint8_t> spare;
        std::vector<std::uint8_t> got;
        const std::size_t lines = bytes.size() / c.line;
        for (std::size_t y = 0; y < lines; ++y) {
            const std::span<const std::uint8_t> line = reader.Take(c.line, spare);
            ASSERT_EQ(line.size(), c.line) << "line " << y;
            got.insert(got.end(), line.begin(), line.end());
        }
        // What is left is shorter than a line: the stream ends first.
        const std::size_t rest = bytes.size() - got.size();
        if (rest > 0) {
            EXPECT_TRUE(reader.Take(c.line, spare).empty());
        } else {
            EXPECT_EQ(reader.Byte(), -1);
        }
        writer.join();
        got.resize(bytes.size() - rest);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin())) << "the bytes differ";
    }
}

TEST(StreamReader, BytesThenPiecesThenTheEndThenAnError) {
    qvtest::Pipe pipe = MakePipe();
    const std::string text = "P6\n2 1\n255\nabcdef";
    ASSERT_TRUE(qvtest::WriteAll(pipe.write.get(), text));
    pipe.write.reset();
    StreamReader reader(pipe.read.get());
    std::string header;
    for (int i = 0; i < 11; ++i) {
        header.push_back(static_cast<char>(reader.Byte()));
    }
    EXPECT_EQ(header, "P6\n2 1\n255\n");
    std::uint8_t buffer[4];
    ASSERT_EQ(reader.ReadSome(buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, buffer + 4), "abcd");
    ASSERT_EQ(reader.ReadSome(buffer, sizeof buffer), 2);
    EXPECT_EQ(std::string(buffer, buffer + 2), "ef");
    EXPECT_EQ(reader.ReadSome(buffer, sizeof buffer), 0);
    EXPECT_EQ(reader.Byte(), -1);

    // A descriptor that cannot be read is an error, not an end.
    qvtest::Pipe other = MakePipe();
    StreamReader wrong(other.write.get());
    EXPECT_EQ(wrong.ReadSome(buffer, sizeof buffer), -1);
    EXPECT_EQ(wrong.Byte(), -1);
}

TEST(StreamReader, AsksForALargePipe) {
    // Where the system refuses a 1 MiB pipe to this user, there is nothing to check.
    qvtest::Pipe probe = MakePipe();
    if (fcntl(probe.read.get(), F_SETPIPE_SZ, 1 << 20) < 0) {
        GTEST_SKIP() << "no 1 MiB pipe for this user";
    }
    qvtest::Pipe pipe = MakePipe();
    ASSERT_LT(fcntl(pipe.read.get(), F_GETPIPE_SZ), 1 << 20);
    StreamReader reader(pipe.read.get());
    EXPECT_EQ(fcntl(pipe.read.get(), F_GETPIPE_SZ), 1 << 20);
    // A file is left alone and read as it is.
    UniqueFd file(open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC));
    ASSERT_GE(file.get(), 0);
    StreamReader fromFile(file.get());
    EXPECT_GT(fromFile.Byte(), 0);
}

}  // namespace
