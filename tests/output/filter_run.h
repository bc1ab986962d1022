// Runs the rasterfilter program on fixture files and collects what it writes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct FilterRun {
    int exitStatus = -1;  // -1: did not end normally
    std::vector<std::uint8_t> output;
    std::string errors;
};

// Runs program with args; environment variables in unset are removed, those in set are set.
// outputPath, when given, receives standard output instead of a file of the run's own.
FilterRun RunFilter(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::optional<std::string>>& environment,
                    const std::string& outputPath = "");
