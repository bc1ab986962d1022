#include "output_capture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

#include "output_sink.h"

namespace qvtest {

namespace {

int NewCaptureFile() {
    const int fd = memfd_create("output", MFD_CLOEXEC);
    if (fd < 0) {
        throw std::runtime_error("cannot make a file for the output");
    }
    return fd;
}

}  // namespace

SinkRedirect::SinkRedirect(int fd) {
    ResetOutput();
    previous_ = SetOutputDescriptor(fd);
}

SinkRedirect::~SinkRedirect() {
    ResetOutput();
    SetOutputDescriptor(previous_);
}

OutputCapture::OutputCapture() : file_(NewCaptureFile()), redirect_(file_.get()) {}

std::string OutputCapture::Contents() const {
    return ReadWhole(fd());
}

std::vector<std::uint8_t> OutputCapture::Take() {
    FlushOutput();
    const std::string bytes = ReadWhole(fd());
    if (ftruncate(fd(), 0) == 0) {
        lseek(fd(), 0, SEEK_SET);
    }
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::string OutputCapture::TakeText() {
    const std::vector<std::uint8_t> bytes = Take();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace qvtest
