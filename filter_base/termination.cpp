#include "filter_base/termination.h"

#include <poll.h>
#include <signal.h>
#include <sys/time.h>

#include <cerrno>
#include <csignal>

namespace {

volatile std::sig_atomic_t terminationRequested = 0;
volatile std::sig_atomic_t outputTimeOver = 0;
bool outputClockStarted = false;

// No SA_RESTART: a blocked read or write must return so the request is seen at once.
void SetAction(int signalNumber, void (*action)(int)) {
    struct sigaction request {};
    request.sa_handler = action;
    sigemptyset(&request.sa_mask);
    request.sa_flags = 0;
    sigaction(signalNumber, &request, nullptr);
}

void OnOutputTimeOver(int /*signalNumber*/) {
    outputTimeOver = 1;
}

void StartOutputClock() {
    SetAction(SIGALRM, OnOutputTimeOver);
    // After the first expiry the timer keeps firing, so a write entered just after a look at
    // the flag is still woken.
    itimerval timer{};
    timer.it_value.tv_sec = kOutputSecondsAfterRequest;
    timer.it_interval.tv_usec = 100 * 1000;
    setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace

void OnTerminate(int /*signalNumber*/) {
    terminationRequested = 1;
}

void InstallTerminationHandler() {
    SetAction(SIGTERM, OnTerminate);
}

void IgnoreTermination() {
    SetAction(SIGTERM, SIG_IGN);
}

bool TerminationRequested() {
    return terminationRequested != 0;
}

bool OutputTimeIsUp() {
    if (terminationRequested == 0) {
        return false;
    }
    if (!outputClockStarted) {
        outputClockStarted = true;
        StartOutputClock();
    }
    return outputTimeOver != 0;
}

TerminationGate::TerminationGate() {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &previous_);
    waiting_ = previous_;
    sigdelset(&waiting_, SIGTERM);
}

TerminationGate::~TerminationGate() {
    // A request held back during the last read is delivered here; the caller looks at the flag
    // after the gate.
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

void TerminationGate::Pause(long nanoseconds) const {
    const timespec pause{0, nanoseconds};
    if (terminationRequested == 0) {
        (void)ppoll(nullptr, 0, &pause, &waiting_);
    }
}

bool TerminationGate::WaitForInput(int fd) const {
    for (;;) {
        if (terminationRequested != 0) {
            return false;
        }
        pollfd input{fd, POLLIN, 0};
        // ppoll swaps the mask atomically: a request held back so far is delivered inside the
        // wait and ends it with EINTR.
        if (ppoll(&input, 1, nullptr, &waiting_) >= 0 || errno != EINTR) {
            // Data, the end, an error or a descriptor that cannot be polled: the read tells.
            return true;
        }
    }
}
