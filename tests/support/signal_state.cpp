#include "signal_state.h"

#include <time.h>

#include <fstream>
#include <sstream>
#include <string>

namespace qvtest {

SignalAction ActionOf(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    bool found = false, ignored = false, caught = false;
    std::string line;
    while (std::getline(status, line)) {
        for (auto [field, flag] : {std::pair{"SigIgn:", &ignored}, std::pair{"SigCgt:", &caught}}) {
            if (line.starts_with(field)) {
                unsigned long long mask = 0;
                std::istringstream(line.substr(7)) >> std::hex >> mask;
                *flag = ((mask >> (signal - 1)) & 1) != 0;
                found = true;
            }
        }
    }
    if (!found) {
        return SignalAction::Unknown;
    }
    return caught ? SignalAction::Caught : ignored ? SignalAction::Ignored : SignalAction::Default;
}

bool IsPending(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
            unsigned long long mask = 0;
            std::istringstream(line.substr(7)) >> std::hex >> mask;
            if (((mask >> (signal - 1)) & 1) != 0) {
                return true;
            }
        }
    }
    return false;
}

std::string ProcessName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

bool WaitForStop(pid_t pid, int limitMs) {
    for (int waited = 0; waited < limitMs; waited += 1) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            // "State:\tT (stopped)"
            if (line.starts_with("State:")) {
                const std::size_t code = line.find_first_not_of(" \t", 6);
                if (code != std::string::npos && line[code] == 'T') {
                    return true;
                }
            }
        }
        timespec pause{0, 1000000L};
        nanosleep(&pause, nullptr);
    }
    return false;
}

bool WaitForAction(pid_t pid, int signal, SignalAction action, int limitMs) {
    for (int waited = 0; waited < limitMs; waited += 5) {
        if (ActionOf(pid, signal) == action) {
            return true;
        }
        timespec pause{0, 5 * 1000000L};
        nanosleep(&pause, nullptr);
    }
    return false;
}

}  // namespace qvtest
