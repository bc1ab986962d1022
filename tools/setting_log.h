// Decoding the job-setting log of the PJL header back into the job's settings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvjob {

struct LogField {
    std::string name;   // media, quality, paper, colour, duplex, source
    std::string code;   // the field as written, empty when the log leaves it out
    std::string value;  // the settings (value names) that give this code, or what is wrong
};

struct DecodedLog {
    bool valid = false;  // the identification and the layout were recognised
    std::string problem;
    std::vector<LogField> fields;
};

// Decodes a job-setting log line into its fields and the settings that give each code;
// valid is false (and problem says why) when the line is not a log this reader knows.
DecodedLog DecodeSettingLog(std::string_view text);

}  // namespace qvjob
