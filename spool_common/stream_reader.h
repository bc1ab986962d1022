// Pages from a renderer's pipe, read in large pieces.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qvspool {

// A read or move below this size found the pipe nearly empty: the writer is slower than the
// reader, which then leaves the pipe a moment to fill (LetPipeFill).
inline constexpr std::size_t kShortRead = 64 * 1024;
void LetPipeFill();

// Ghostscript writes its pages through C stdio, 4 KiB at a time; a reader that waits for each
// write wakes (and wakes the writer) thousands of times a page. This reader asks for a large
// pipe and, after a short read, leaves the pipe a moment to fill. The descriptor stays the
// caller's.
class StreamReader {
  public:
    explicit StreamReader(int fd);
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // The next byte, or -1 at the end of the stream (or on a read error).
    int Byte();
    // The next count bytes: a view into the reader's buffer when they lie there in one piece,
    // else copied into spare. Valid until the next call; empty when the stream ends first.
    std::span<const std::uint8_t> Take(std::size_t count, std::vector<std::uint8_t>& spare);
    // Up to count bytes into target: 0 only at the end of the stream, -1 on a read error.
    ssize_t ReadSome(std::uint8_t* target, std::size_t count);
    // Up to count of the bytes read already and not yet taken, without reading more; valid
    // until the next call. The stream goes on at the descriptor after them.
    std::span<const std::uint8_t> TakeHeld(std::size_t count);

  private:
    bool Fill();

    int fd_;
    std::unique_ptr<std::uint8_t[]> buffer_;  // not cleared: only what was read is used
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool lastShort_ = false;
    bool ended_ = false;  // the end of the stream or a read error was seen
    bool error_ = false;
};

}  // namespace qvspool
