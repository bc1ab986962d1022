// The argument and environment lists of a program to start, as execve and posix_spawn take them.
#pragma once

#include <string>
#include <vector>

namespace qvspool {

// Pointers into strings, ended by a null pointer; valid while strings lives unchanged.
inline std::vector<char*> NullTerminated(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& text : strings) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace qvspool
