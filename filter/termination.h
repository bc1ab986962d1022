// Termination requests (SIGTERM) while a page is in progress.
//
// The signal handler only records the request; the filter acts on it at safe points: while
// reading page data at once, and between two output records at the latest.
#pragma once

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

// Writes 5768 zero bytes through the output sink.
void WriteNulPadding();
