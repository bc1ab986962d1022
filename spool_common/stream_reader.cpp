/*
 * Hands out a descriptor's bytes from one 1 MiB buffer. Byte, Take and ReadSome consume from pos_
 * up to len_ and call Fill when the two meet, while TakeHeld stops there. Fill overwrites the
 * buffer from its start, which is why a view lasts only until the next call.
 */
#include "spool_common/stream_reader.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qvspool {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;
// The pipe holds what the writer makes while the reader pauses. An unprivileged process may
// ask for this much by default; a refusal only costs speed.
constexpr int kPipeSize = 1 << 20;
constexpr long kFillPauseNs = 1'000'000;

}  // namespace

void LetPipeFill() {
    const timespec pause{0, kFillPauseNs};
    nanosleep(&pause, nullptr);
}

StreamReader::StreamReader(int fd)
    : fd_(fd), buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize)) {
    // On a descriptor that is no pipe this gives -1, and nothing is changed; a larger pipe is not
    // shrunk.
    const int size = fcntl(fd, F_GETPIPE_SZ);
    if (size >= 0 && size < kPipeSize) {
        (void)fcntl(fd, F_SETPIPE_SZ, kPipeSize);
    }
}

bool StreamReader::Fill() {
    if (ended_) {
        return false;
    }
    // Pausing before the next read, not after the short one, delivers the bytes in hand without
    // delay.
    if (lastShort_) {
        LetPipeFill();
    }
    for (;;) {
        const ssize_t n = read(fd_, buffer_.get(), kBufferSize);
        if (n > 0) {
            pos_ = 0;
            len_ = static_cast<std::size_t>(n);
            lastShort_ = len_ < kShortRead;
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End and error are both final: later calls return false without reading, and error_ lets
        // ReadSome tell them apart.
        ended_ = true;
        error_ = n < 0;
        return false;
    }
}

int StreamReader::Byte() {
    if (pos_ == len_ && !Fill()) {
        return -1;
    }
    return buffer_[pos_++];
}

std::span<const std::uint8_t> StreamReader::Take(std::size_t count,
                                                 std::vector<std::uint8_t>& spare) {
    if (pos_ == len_ && count > 0 && !Fill()) {
        return {};
    }
    if (len_ - pos_ >= count) {
        const std::span<const std::uint8_t> view(buffer_.get() + pos_, count);
        pos_ += count;
        return view;
    }
    // The piece crosses a refill: with 10 bytes held and a count of 30, 10 are copied, Fill runs,
    // and up to 20 more follow.
    spare.resize(count);
    std::size_t done = 0;
    while (done < count) {
        if (pos_ == len_ && !Fill()) {
            return {};
        }
        const std::size_t n = std::min(count - done, len_ - pos_);
        std::memcpy(spare.data() + done, buffer_.get() + pos_, n);
        pos_ += n;
        done += n;
    }
    return spare;
}

ssize_t StreamReader::ReadSome(std::uint8_t* target, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    if (pos_ == len_ && !Fill()) {
        return error_ ? -1 : 0;
    }
    const std::size_t n = std::min(count, len_ - pos_);
    std::memcpy(target, buffer_.get() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
}

std::span<const std::uint8_t> StreamReader::TakeHeld(std::size_t count) {
    const std::size_t n = std::min(count, len_ - pos_);
    const std::span<const std::uint8_t> held(buffer_.get() + pos_, n);
    pos_ += n;
    return held;
}

}  // namespace qvspool
