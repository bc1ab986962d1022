// The filter's output sink pointed at a descriptor the test chooses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/descriptors.h"

namespace qvtest {

// Points the sink at fd for its lifetime, forgetting the job's earlier failures on the way in
// and out; afterwards the sink writes to standard output again.
class SinkRedirect {
  public:
    explicit SinkRedirect(int fd);
    ~SinkRedirect();
    SinkRedirect(const SinkRedirect&) = delete;
    SinkRedirect& operator=(const SinkRedirect&) = delete;
};

// Makes the sink fail a write, as on a lost connection: from then on it writes nothing. The
// message of the failure is swallowed.
void StopSink();

// Collects what the sink writes in an unnamed file, shared with children forked meanwhile.
class OutputCapture {
  public:
    OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    int fd() const { return file_.get(); }
    // What has reached the file so far; the sink's buffer is left alone.
    std::string Contents() const;
    // Flushes the sink and returns everything written since the last Take.
    std::vector<std::uint8_t> Take();
    std::string TakeText();

  private:
    UniqueFd file_;  // closed after the sink has been pointed back
    SinkRedirect redirect_;
};

}  // namespace qvtest
