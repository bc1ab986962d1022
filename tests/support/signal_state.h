// What a running process does with a signal, as the kernel reports it.
#pragma once

#include <sys/types.h>

namespace qvtest {

enum class SignalAction { Default, Ignored, Caught, Unknown };

// Unknown when the process is gone.
SignalAction ActionOf(pid_t pid, int signal);

// Polls until the process has that action for the signal; false when it has not after limitMs.
bool WaitForAction(pid_t pid, int signal, SignalAction action, int limitMs);

}  // namespace qvtest
