#include "stderr_capture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "descriptors.h"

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

}  // namespace qvtest
