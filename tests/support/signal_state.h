// What a running process does with a signal, as the kernel reports it.
#pragma once

#include <sys/types.h>

#include <string>

namespace qvtest {

enum class SignalAction { Default, Ignored, Caught, Unknown };

// Unknown when the process is gone.
SignalAction ActionOf(pid_t pid, int signal);

// Whether the signal was sent to the process and waits for it (a stopped process, say).
bool IsPending(pid_t pid, int signal);

// The process's command name, empty when it is gone.
std::string ProcessName(pid_t pid);

// Polls until the process is stopped (by SIGSTOP, say); false when it is not after limitMs.
bool WaitForStop(pid_t pid, int limitMs);

// Polls until the process has that action for the signal; false when it has not after limitMs.
bool WaitForAction(pid_t pid, int signal, SignalAction action, int limitMs);

}  // namespace qvtest
