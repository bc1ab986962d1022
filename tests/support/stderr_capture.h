// Standard error (descriptor 2) captured while the code under test writes to it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qvtest {

// Points descriptor 2 at target for its lifetime.
class StderrRedirect {
  public:
    explicit StderrRedirect(int target);
    ~StderrRedirect();
    StderrRedirect(const StderrRedirect&) = delete;
    StderrRedirect& operator=(const StderrRedirect&) = delete;

  private:
    int saved_;
};

// Sends standard error into an unnamed file until Stop or destruction; being unnamed, it does not
// care where TMPDIR points.
class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Restores standard error and returns what was written meanwhile.
    std::string Stop();

  private:
    int captureFd_ = -1;
    int savedFd_ = -1;
    std::string text_;
};

// Runs fn with standard error captured and returns what it wrote.
std::string CaptureStderr(const std::function<void()>& fn);

// Runs fn with standard error sent to a packet socket and returns one string per write(2).
std::vector<std::string> CaptureStderrWrites(const std::function<void()>& fn);

}  // namespace qvtest
