// Collects what the filter's output sink writes, in a temporary file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class OutputCapture {
  public:
    // Sends the sink to a fresh temporary file and forgets earlier failures.
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Flushes the sink and returns everything written since the last call.
    std::vector<std::uint8_t> Take();
    std::string TakeText();

    int descriptor() const { return fd_; }

  private:
    int fd_ = -1;
    int previous_ = 1;
};

// Reads a whole file; empty when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
