#include "spool_common/rendering.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

namespace qvspool {
namespace {

// Ghostscript writes ahead while the reader is at the other group's page or the filter is busy.
// What anyone may ask for; a privileged process may have more.
constexpr int kPipeSize = 1 << 20;
// A PPM page header is shorter than this.
constexpr std::size_t kPageHeaderRoom = 64;

constexpr std::string_view kPdfMagic = "%PDF-";
constexpr const char* kGroupPages[] = {"odd", "even"};

bool StartsAsPdf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    char head[kPdfMagic.size()] = {};
    return file.read(head, sizeof head) && std::string_view(head, sizeof head) == kPdfMagic;
}

long ProcsRunning() {
    std::ifstream stat("/proc/stat");
    std::string key;
    long value = 0;
    while (stat >> key) {
        if (key == "procs_running" && stat >> value) {
            return value;
        }
        stat.ignore(1 << 16, '\n');
    }
    return -1;
}

// Room for a whole page where the kernel allows it (a privileged spooler: a printer application
// running as root), so that Ghostscript never waits for the filter within a page; else the most
// an unprivileged process may have.
void SizePipe(int fd, unsigned width, unsigned height) {
    const std::size_t page = std::size_t{width} * height * 3 + kPageHeaderRoom;
    if (page <= static_cast<std::size_t>(INT32_MAX) &&
        fcntl(fd, F_SETPIPE_SZ, static_cast<int>(page)) >= 0) {
        return;
    }
    (void)fcntl(fd, F_SETPIPE_SZ, kPipeSize);
}

int StatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    return WIFSIGNALED(waitStatus) ? 128 + WTERMSIG(waitStatus) : 255;
}

}  // namespace

int DecideGroups(const GroupFacts& facts) {
    if (!facts.pdf || facts.pageList) {
        return 1;
    }
    if (facts.forced == 1 || facts.forced == 2) {
        return facts.forced;
    }
    // The two Ghostscripts and the filter each need a core of their own: on fewer, the second
    // Ghostscript only takes the filter's core (two processors here: no gain).
    return facts.running >= 0 && facts.running + 2 <= facts.processors ? 2 : 1;
}

int PageGroups(const RenderRequest& request) {
    GroupFacts facts;
    facts.pageList = !request.pageList.empty();
    facts.forced = request.groups;
    if (const char* value = std::getenv(kPageGroupsVariable); facts.forced == 0 && value) {
        facts.forced = std::string_view(value) == "1" ? 1 : std::string_view(value) == "2" ? 2 : 0;
    }
    facts.pdf = !facts.pageList && StartsAsPdf(request.document);
    if (facts.pdf && facts.forced == 0) {
        facts.processors = sysconf(_SC_NPROCESSORS_ONLN);
        facts.running = ProcsRunning();
    }
    return DecideGroups(facts);
}

bool EndedByUs(int status) {
    return status == 128 + SIGTERM || status == 128 + SIGPIPE;
}

Rendering::~Rendering() {
    Stop();
    Wait();
}

int Rendering::Start(const RenderRequest& request, const std::string& folder, std::string& error) {
    const int groups = PageGroups(request);
    for (int group = 0; group < groups; ++group) {
        RenderRequest part = request;
        if (groups > 1) {
            part.pageList = kGroupPages[group];
        }
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            error = std::string("Cannot make a pipe: ") + std::strerror(errno);
            Stop();
            Wait();
            return 1;
        }
        SizePipe(fds[0], request.width, request.height);
        const std::string messagesPath =
            folder + (group == 0 ? "/ghostscript.log"
                                 : "/ghostscript-" + std::to_string(group + 1) + ".log");
        pid_t pid = 0;
        const int spawned = StartGhostscript(part, fds[1], messagesPath, pid, error);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            Stop();
            Wait();
            return 1;
        }
        fds_.push_back(fds[0]);
        pids_.push_back(pid);
        messagesPaths_.push_back(messagesPath);
    }
    return 0;
}

void Rendering::Stop() {
    for (const pid_t pid : pids_) {
        if (pid > 0) {
            kill(pid, SIGTERM);
        }
    }
}

void Rendering::Close() {
    for (int& fd : fds_) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

int Rendering::Wait() {
    Close();
    for (std::size_t group = 0; group < pids_.size(); ++group) {
        if (pids_[group] <= 0) {
            continue;
        }
        int waitStatus = 0;
        while (waitpid(pids_[group], &waitStatus, 0) < 0 && errno == EINTR) {
        }
        pids_[group] = 0;
        const int own = StatusOf(waitStatus);
        // A failure of its own tells more than an end we caused.
        if (own != 0 && (status_ == 0 || (EndedByUs(status_) && !EndedByUs(own)))) {
            status_ = own;
            failed_ = group;
        }
    }
    return status_;
}

std::string Rendering::Messages() const {
    return failed_ < messagesPaths_.size() ? GhostscriptMessages(messagesPaths_[failed_]) : "";
}

}  // namespace qvspool
