// Ghostscript rendering one document, as one process or as two page groups (odd and even pages)
// that run side by side on a machine with a core to spare. The merged pages are the same bytes.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <vector>

#include "spool_common/ghostscript_command.h"

namespace qvspool {

// "1" keeps every document in one Ghostscript; "2" splits whenever the document allows it.
inline constexpr char kPageGroupsVariable[] = "QV_PAGE_GROUPS";

// What the split depends on.
struct GroupFacts {
    bool pdf = false;       // the document starts with "%PDF-"
    bool pageList = false;  // the user asked for some pages
    long processors = 1;    // online
    long running = -1;      // procs_running of /proc/stat (ourselves included); -1 unknown
    int forced = 0;         // 1 or 2 from the request or the environment; 0 decides
};

// 1 or 2. Only a PDF without a page list can be split (PostScript pages depend on the ones
// before them); then when forced, or when the two Ghostscripts and the filter find a core each
// now (with ourselves among the running: running + 2 <= processors).
int DecideGroups(const GroupFacts& facts);

// The facts of the request and this machine now, decided.
int PageGroups(const RenderRequest& request);

// The status of a group ended by our own SIGTERM, or by a reader that went away.
bool EndedByUs(int status);

class Rendering {
  public:
    Rendering() = default;
    // Ghostscript still running is stopped and reaped.
    ~Rendering();
    Rendering(const Rendering&) = delete;
    Rendering& operator=(const Rendering&) = delete;

    // Starts Ghostscript for the request (request.groups: 0 decides, 1 or 2 forces) with its
    // messages in folder. 0, or 1 with the reason and nothing left running.
    int Start(const RenderRequest& request, const std::string& folder, std::string& error);

    // The groups' pages: page n comes from pageFds()[(n - 1) % groups()].
    std::span<const int> pageFds() const { return fds_; }
    std::span<const pid_t> pids() const { return pids_; }
    int groups() const { return static_cast<int>(pids_.size()); }

    // SIGTERM to every Ghostscript still running.
    void Stop();
    // Closes the pages and reaps every Ghostscript: 0, or as a shell tells an exit status (128 +
    // the signal) the first failure of its own, else the first ended by us.
    int Wait();
    // The messages of the group that failed (the first group when none did), on one line.
    std::string Messages() const;

  private:
    void Close();

    std::vector<int> fds_;
    std::vector<pid_t> pids_;  // 0 once reaped
    std::vector<std::string> messagesPaths_;
    std::size_t failed_ = 0;
    int status_ = 0;
};

}  // namespace qvspool
