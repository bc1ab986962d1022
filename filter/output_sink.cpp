#include "output_sink.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "error_report.h"
#include "write_all.h"

namespace {

// Large enough that a page body goes out in few system calls.
constexpr std::size_t kOutputBufferSize = 128 * 1024;

std::array<std::uint8_t, kOutputBufferSize> outputBuffer;
std::size_t bufferedBytes = 0;
int outputFd = 1;
int failureStatus = 0;
// Set at the first failed write: from then on nothing more reaches the descriptor.
bool writesStopped = false;

void StopWrites() {
    writesStopped = true;
    bufferedBytes = 0;
    PrintError(kErrPrintPhase, nullptr);
    if (failureStatus == 0) {
        failureStatus = kErrPrintPhase;
    }
}

// Sends the buffer to the descriptor; false (and writes stopped) on failure.
bool DrainBuffer() {
    if (bufferedBytes == 0) {
        return true;
    }
    const bool sent = WriteAll(outputFd, {outputBuffer.data(), bufferedBytes});
    bufferedBytes = 0;
    if (!sent) {
        StopWrites();
    }
    return sent;
}

}  // namespace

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
    if (!WriteAll(outputFd, {bytes, length})) {
        StopWrites();
        return 0;
    }
    return 1;
}

int FlushOutput() {
    if (writesStopped) {
        return failureStatus;
    }
    return DrainBuffer() ? 0 : failureStatus;
}

int OutputFailureStatus() {
    return failureStatus;
}

void SetOutputFailure(int status) {
    if (failureStatus == 0) {
        failureStatus = status;
    }
    // A write failure reported by someone else stops the output just the same.
    if (status == kErrPrintPhase) {
        writesStopped = true;
        bufferedBytes = 0;
    }
}

void ResetOutput() {
    bufferedBytes = 0;
    failureStatus = 0;
    writesStopped = false;
}

int SetOutputDescriptor(int fd) {
    const int previous = outputFd;
    outputFd = fd;
    return previous;
}
