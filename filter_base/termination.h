// Termination requests (SIGTERM) while a page is in progress.
//
// The signal handler only records the request. The request is sticky: the page path looks at it
// at its safe points (while reading page data, before a page header, between two output records,
// at the end of a print), stops there and returns; the job's end then writes the padding and the
// footer. Once a request is there the output gets a bounded time, so a reader that stopped
// reading cannot hold the filter.
#pragma once

#include <signal.h>

// How long the output may take after a termination request before it is given up.
constexpr unsigned kOutputSecondsAfterRequest = 2;

// The SIGTERM handler: records the request and returns.
void OnTerminate(int signalNumber);

// From BeginPage to FinishPage: SIGTERM goes to OnTerminate, without automatic restart of
// blocked reads and writes.
void InstallTerminationHandler();

// After FinishPage: SIGTERM is ignored until the next BeginPage. A request already recorded
// stays recorded.
void IgnoreTermination();

// True once a request was recorded; it stays true for the rest of the process.
bool TerminationRequested();

// False before any request. The first call after a request starts the output's clock (a timer
// whose signal also wakes a write that blocks); true once the time is over.
bool OutputTimeIsUp();

// Holds SIGTERM back for its lifetime and lets it through only while the filter sleeps for
// input, so a request cannot slip in between the last look at the flag and a read that would
// then sleep through it.
class TerminationGate {
  public:
    TerminationGate();
    ~TerminationGate();
    TerminationGate(const TerminationGate&) = delete;
    TerminationGate& operator=(const TerminationGate&) = delete;

    // Waits until fd has data, its end or an error to report (true), or until a request is
    // recorded (false; it may have been waiting already).
    bool WaitForInput(int fd) const;
    // Sleeps for the given time, or less when a request arrives.
    void Pause(long nanoseconds) const;

  private:
    sigset_t previous_;  // the mask before the gate
    sigset_t waiting_;   // the mask while waiting: SIGTERM let through
};
