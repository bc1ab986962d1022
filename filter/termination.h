// Termination requests (SIGTERM) while a page is in progress.
//
// The signal handler only records the request; the filter acts on it at safe points: while
// reading page data at once, and between two output records at the latest.
#pragma once

#include <signal.h>

// The SIGTERM handler: records the request and returns.
void OnTerminate(int signalNumber);

// From BeginPage to FinishPage: SIGTERM goes to OnTerminate, without automatic restart of
// blocked reads.
void InstallTerminationHandler();

// After FinishPage: SIGTERM is ignored until the next BeginPage.
void IgnoreTermination();

// True when a request is waiting.
bool TerminationPending();

// Safe point: when a request is waiting, writes what is buffered, the NUL padding and the job
// footer, flushes, releases the band buffer and ends the process with status 0. Otherwise
// returns at once.
void HonourTermination();

// Holds SIGTERM back for its lifetime and lets it through only while the filter sleeps for
// input, so a request cannot slip in between the last look at the flag and a read that would
// then sleep through it.
class TerminationGate {
  public:
    TerminationGate();
    ~TerminationGate();
    TerminationGate(const TerminationGate&) = delete;
    TerminationGate& operator=(const TerminationGate&) = delete;

    // Returns when fd has data, its end or an error to report; a request that is waiting or
    // arrives meanwhile is acted on (HonourTermination), and then it does not return.
    void WaitForInput(int fd) const;

  private:
    sigset_t previous_;  // the mask before the gate
    sigset_t waiting_;   // the mask while waiting: SIGTERM let through
};

// Writes 5768 zero bytes through the output sink.
void WriteNulPadding();
