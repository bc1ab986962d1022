// The only way printer data reaches standard output.
#pragma once

#include <cstddef>

// Appends length bytes to the buffered output; 1 when written, 0 when the write failed.
// A length of 0 writes nothing and returns 1. After the first failure every later call
// fails at once, so nothing half-written follows a lost connection.
int WriteOutput(const void* data, std::size_t length);

// Writes what is buffered to standard output; 0 on success, 0 also when nothing was buffered.
int FlushOutput();

// 0 while output is sound; otherwise the exit status of the failure that stopped the job
// (10 for a failed write, 9 for no memory in the coder). The first failure wins.
int OutputFailureStatus();

// Records a failure that stops the job; reports nothing (the caller has reported it).
void SetOutputFailure(int status);

// Forgets buffered bytes and failures (tests run several jobs in one process).
void ResetOutput();

// Sends the output to another descriptor (tests); returns the previous one. Standard output
// (1) by default.
int SetOutputDescriptor(int fd);
