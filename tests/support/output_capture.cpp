/*
 * Diverts the output sink into a memory file or a full device, so that tests can inspect the bytes
 * or provoke a failed write. OutputCapture makes the file first and then points the sink at it;
 * destruction runs the other way round. Take has to flush before it reads, since bytes still
 * buffered in the sink are not in the file yet.
 */
#include "tests/support/output_capture.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "filter_base/job_outcome.h"
#include "filter_base/output_sink.h"
#include "tests/support/stderr_capture.h"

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
    ClearJobOutcome();
    OpenOutput(fd);
}

SinkRedirect::~SinkRedirect() {
    ClearJobOutcome();
    OpenOutput(1);
}

void StopSink() {
    const UniqueFd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    if (full.get() < 0) {
        throw std::runtime_error("cannot open /dev/full");
    }
    OpenOutput(full.get());
    StderrCapture err;
    // Larger than the sink's buffer, so it is written at once.
    const std::string block(1 << 20, 'x');
    WriteOutput(block.data(), block.size());
    err.Stop();
    if (!OutputStopped()) {
        throw std::runtime_error("the sink did not stop");
    }
}

OutputCapture::OutputCapture() : file_(NewCaptureFile()), redirect_(file_.get()) {}

std::string OutputCapture::Contents() const {
    return ReadWhole(fd());
}

std::vector<std::uint8_t> OutputCapture::Take() {
    FlushOutput();
    const std::string bytes = ReadWhole(fd());
    // Truncating alone would leave the file offset where it was, and the next write would then put
    // a run of zero bytes before its data.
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
