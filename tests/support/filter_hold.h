#pragma once

#include <sys/types.h>

#include <vector>

namespace qvtest {

// Stops a rasterfilter while it is inside a page (it handles SIGTERM only there), so that a cancel
// cannot land between two pages, and lets it go on.
class FilterHold {
  public:
    ~FilterHold() { Release(); }
    bool held() const { return pid_ != 0; }

    // Holds the first rasterfilter among the processes that is inside a page.
    void CatchInsideAPage(const std::vector<pid_t>& processes);
    // Lets the filter go on once the signal waits for it; false when it never came.
    bool ReleaseOnceSignalled(int signal, int limitMs);
    void Release();

  private:
    pid_t pid_ = 0;
};

}  // namespace qvtest
