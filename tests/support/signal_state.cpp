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
