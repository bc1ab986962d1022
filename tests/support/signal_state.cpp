/*
 * Reads a process's signal state from its text files under /proc, so it works on a process that is
 * not a child and without disturbing it. StatusField finds one line of the status file and MaskHas
 * tests one bit in it; the public queries and the two polling waits build on these. Each query
 * opens the file anew, so two answers may describe different moments.
 */
#include "tests/support/signal_state.h"

#include <time.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace qvtest {
namespace {

// The text after "<field>:" in /proc/<pid>/status, blanks skipped; none when the process is gone.
std::optional<std::string> StatusField(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The size test keeps the index in range, and the colon makes the name match whole: "SigP"
        // does not find "SigPnd:".
        if (line.size() > field.size() && line.starts_with(field) && line[field.size()] == ':') {
            const std::size_t value = line.find_first_not_of(" \t", field.size() + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
    }
    return std::nullopt;
}

// Whether a signal mask field ("SigCgt", "ShdPnd", ...) holds the signal.
std::optional<bool> MaskHas(pid_t pid, std::string_view field, int signal) {
    const std::optional<std::string> text = StatusField(pid, field);
    if (!text) {
        return std::nullopt;
    }
    unsigned long long mask = 0;
    std::istringstream(*text) >> std::hex >> mask;
    // Signals count from 1 and bits from 0: signal 15 is bit 14, mask 0x4000.
    return ((mask >> (signal - 1)) & 1) != 0;
}

void SleepMs(int ms) {
    // The nanosecond part must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

}  // namespace

SignalAction ActionOf(pid_t pid, int signal) {
    const std::optional<bool> ignored = MaskHas(pid, "SigIgn", signal);
    const std::optional<bool> caught = MaskHas(pid, "SigCgt", signal);
    if (!ignored || !caught) {
        return SignalAction::Unknown;
    }
    return *caught    ? SignalAction::Caught
           : *ignored ? SignalAction::Ignored
                      : SignalAction::Default;
}

bool IsPending(pid_t pid, int signal) {
    // SigPnd holds signals pending for the thread, ShdPnd those sent to the process as a whole;
    // kill(2) produces the latter.
    return MaskHas(pid, "SigPnd", signal).value_or(false) ||
           MaskHas(pid, "ShdPnd", signal).value_or(false);
}

std::string ProcessName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

bool WaitForStop(pid_t pid, int limitMs) {
    for (int waited = 0; waited < limitMs; waited += 1) {
        // "State:\tT (stopped)"
        if (StatusField(pid, "State").value_or("").starts_with('T')) {
            return true;
        }
        SleepMs(1);
    }
    return false;
}

bool WaitForAction(pid_t pid, int signal, SignalAction action, int limitMs) {
    // Only the sleeps are counted, so the real wait can exceed limitMs; a limit of 0 returns false
    // without looking.
    for (int waited = 0; waited < limitMs; waited += 5) {
        if (ActionOf(pid, signal) == action) {
            return true;
        }
        SleepMs(5);
    }
    return false;
}

}  // namespace qvtest
