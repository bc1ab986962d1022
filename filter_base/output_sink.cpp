#include "filter_base/output_sink.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "filter_base/job_outcome.h"
#include "filter_base/termination.h"
#include "settings/error_report.h"
#include "settings/write_all.h"

namespace {

// Large enough that a page body goes out in few system calls.
constexpr std::size_t kOutputBufferSize = 128 * 1024;

std::array<std::uint8_t, kOutputBufferSize> outputBuffer;
std::size_t bufferedBytes = 0;
int outputFd = 1;
bool writesStopped = false;

// Writes a whole block; on failure the output stops, and a real failure (not the time running
// out after a termination request) is reported and recorded.
bool Send(std::span<const std::uint8_t> data) {
    if (WriteAll(outputFd, data, OutputTimeIsUp)) {
        return true;
    }
    writesStopped = true;
    bufferedBytes = 0;
    if (!OutputTimeIsUp()) {
        PrintError(kErrPrintPhase, nullptr);
        RecordJobFailure(kErrPrintPhase);
    }
    return false;
}

bool DrainBuffer() {
    if (bufferedBytes == 0) {
        return true;
    }
    const std::size_t length = bufferedBytes;
    bufferedBytes = 0;
    return Send({outputBuffer.data(), length});
}

}  // namespace

void OpenOutput(int fd) {
    outputFd = fd;
    bufferedBytes = 0;
    writesStopped = false;
}

int WriteOutput(const void* data, std::size_t length) {
    if (length == 0) {
        return 1;
    }
    if (writesStopped) {
        return 0;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    if (length <= outputBuffer.size() - bufferedBytes) {
        std::memcpy(outputBuffer.data() + bufferedBytes, bytes, length);
        bufferedBytes += length;
        return 1;
    }
    if (!DrainBuffer()) {
        return 0;
    }
    if (length < outputBuffer.size()) {
        std::memcpy(outputBuffer.data(), bytes, length);
        bufferedBytes = length;
        return 1;
    }
    return Send({bytes, length}) ? 1 : 0;
}

int FlushOutput() {
    if (writesStopped || !DrainBuffer()) {
        return JobFailureStatus();
    }
    return 0;
}

bool OutputStopped() {
    return writesStopped;
}
