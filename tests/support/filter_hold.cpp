/*
 * Freezes a process with SIGSTOP while it catches SIGTERM, so that a test can see a signal pending
 * before the process runs on. CatchInsideAPage stores the pid it stopped, and ReleaseOnceSignalled
 * polls that process. Release sends SIGCONT and sets the pid back to 0, which means that nothing
 * is held.
 */
#include "tests/support/filter_hold.h"

#include <chrono>
#include <csignal>
#include <thread>

#include "tests/support/signal_state.h"

namespace qvtest {

void FilterHold::CatchInsideAPage(const std::vector<pid_t>& processes) {
    for (const pid_t pid : processes) {
        if (ProcessName(pid) != "rasterfilter" || ActionOf(pid, SIGTERM) != SignalAction::Caught) {
            continue;
        }
        kill(pid, SIGSTOP);
        if (!WaitForStop(pid, 1000)) {
            kill(pid, SIGCONT);
            continue;
        }
        // The page may have ended between the look and the stop.
        if (ActionOf(pid, SIGTERM) == SignalAction::Caught) {
            pid_ = pid;
            return;
        }
        kill(pid, SIGCONT);
    }
}

bool FilterHold::ReleaseOnceSignalled(int signal, int limitMs) {
    bool signalled = false;
    for (int waited = 0; waited < limitMs && !signalled; waited += 5) {
        signalled = IsPending(pid_, signal);
        if (!signalled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Runs after a timeout too, so the process is not left stopped.
    Release();
    return signalled;
}

void FilterHold::Release() {
    if (pid_ != 0) {
        kill(pid_, SIGCONT);
        pid_ = 0;
    }
}

}  // namespace qvtest
