// The only way printer data reaches the printer.
#pragma once

#include <cstddef>

// Sends the output to fd (standard output in the filter) and forgets what was buffered and that
// the output stopped.
void OpenOutput(int fd);

// Appends length bytes to the buffered output; 1 when written, 0 when the output has stopped.
// A length of 0 writes nothing and returns 1. The first failed write reports error 10, records
// it as the job's failure and stops the output, so nothing half-written follows a lost
// connection. After a termination request the output stops silently once its time is over.
int WriteOutput(const void* data, std::size_t length);

// Writes what is buffered; 0 on success (also when nothing was buffered), else the job's
// failure status (0 when the output only ran out of time after a termination request).
int FlushOutput();

// True once the output has stopped (failed write or time over): nothing more reaches it.
bool OutputStopped();
