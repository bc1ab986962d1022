/*
 * Wraps the raw descriptor calls so that a test can own a pipe, drain a stream or copy a file in
 * one call. UniqueFd carries ownership, while the read and write helpers borrow the number and
 * leave closing to the caller. An interrupted read is tried again; another read error ends the
 * data just as the end of the file does.
 */
#include "tests/support/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "settings/write_all.h"

namespace qvtest {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) {
        close(fd_);
    }
    fd_ = fd;
}

Pipe MakePipe(int flags) {
    int fds[2];
    if (pipe2(fds, flags) != 0) {
        throw std::runtime_error(std::string("pipe2: ") + std::strerror(errno));
    }
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

std::string ReadToEnd(int fd) {
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return data;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string ReadWhole(int fd) {
    std::string data;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t got = pread(fd, buffer, sizeof buffer, offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return data;
        }
        data.append(buffer, static_cast<std::size_t>(got));
        // A short read advances by what came: 65536 and then 100 bytes make the next read start at
        // 65636.
        offset += got;
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    return ::WriteAll(fd, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace qvtest
