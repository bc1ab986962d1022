/*
 * Swaps descriptor 2 with dup and dup2, so output that bypasses stdio is caught as well.
 * StderrCapture collects everything in a memory file and reads it back in Stop, while
 * CaptureStderrWrites uses StderrRedirect and a socket pair to keep single writes apart. The stdio
 * buffer is flushed before each switch, so that pending text goes to the side it was written for.
 */
#include "tests/support/stderr_capture.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <stdexcept>

#include "tests/support/descriptors.h"

namespace qvtest {

StderrRedirect::StderrRedirect(int target) : saved_(dup(STDERR_FILENO)) {
    std::fflush(stderr);
    dup2(target, STDERR_FILENO);
}

StderrRedirect::~StderrRedirect() {
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
}

StderrCapture::StderrCapture() {
    std::fflush(stderr);
    captureFd_ = memfd_create("stderr", MFD_CLOEXEC);
    savedFd_ = dup(STDERR_FILENO);
    if (captureFd_ < 0 || savedFd_ < 0 || dup2(captureFd_, STDERR_FILENO) < 0) {
        throw std::runtime_error("cannot capture standard error");
    }
}

StderrCapture::~StderrCapture() {
    Stop();
}

std::string StderrCapture::Stop() {
    // savedFd_ doubles as the "still capturing" flag: a second Stop, or the destructor after Stop,
    // skips the restore and returns the kept text.
    if (savedFd_ >= 0) {
        std::fflush(stderr);
        dup2(savedFd_, STDERR_FILENO);
        close(savedFd_);
        savedFd_ = -1;
        text_ = ReadWhole(captureFd_);
        close(captureFd_);
        captureFd_ = -1;
    }
    return text_;
}

std::string CaptureStderr(const std::function<void()>& fn) {
    StderrCapture capture;
    fn();
    return capture.Stop();
}

std::vector<std::string> CaptureStderrWrites(const std::function<void()>& fn) {
    int sockets[2];
    // SOCK_SEQPACKET preserves message boundaries, so one recv returns one write; a stream socket
    // could join them.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets) != 0) {
        ADD_FAILURE() << "socketpair failed";
        return {};
    }
    const UniqueFd reader(sockets[0]);
    {
        // The block ends both redirect and writer before the reading starts: with a writing end
        // still open, recv would block after the last packet instead of returning 0.
        const UniqueFd writer(sockets[1]);
        const StderrRedirect redirect(writer.get());
        fn();
    }
    std::vector<std::string> writes;
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = recv(reader.get(), buf.data(), buf.size(), 0);
        if (n <= 0) {
            break;
        }
        writes.emplace_back(buf.data(), static_cast<std::size_t>(n));
    }
    return writes;
}

}  // namespace qvtest
