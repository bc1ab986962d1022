/*
 * Runs the filter from the command line to the exit status. One FilterJob passes through the
 * steps: ParseArguments fills in its paths and input, LoadSettings completes it, and RunJob
 * processes it. The first failing step ends the run with its status.
 */
#include "filter/filter_entry.h"

#include <fcntl.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "filter/job_loop.h"
#include "filter/job_settings.h"
#include "filter/page_input.h"
#include "filter_base/output_sink.h"
#include "settings/error_report.h"

int ParseArguments(int argc, char** argv, FilterJob* job) {
    job->input = 0;
    job->paperInfoPath = nullptr;
    job->rcPath = nullptr;
    if (argc < 2) {
        return PrintError(kErrInvalidOption, nullptr);
    }
    bool inputOpened = false;
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        // Null when an option comes last; its path then stays null and the check after the loop
        // refuses the command line.
        const char* next = index + 1 < argc ? argv[index + 1] : nullptr;
        if (std::strcmp(argument, "-pi") == 0) {
            job->paperInfoPath = next;
            // Skips the value, whatever it looks like: in "-pi -rc x" the path is "-rc" and x is
            // taken as the input file.
            ++index;
        } else if (std::strcmp(argument, "-rc") == 0) {
            job->rcPath = next;
            ++index;
        } else if (inputOpened) {
            return PrintError(kErrInvalidOption, argument);
        } else {
            const int fd = open(argument, O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                return PrintError(kErrOpenFile, argument);
            }
            job->input = fd;
            inputOpened = true;
        }
    }
    if (job->rcPath == nullptr || job->paperInfoPath == nullptr) {
        return PrintError(kErrInvalidOption, nullptr);
    }
    return 0;
}

int FilterMain(int argc, char** argv) {
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // A lost connection must show up as a failed write, not end the filter silently.
    std::signal(SIGPIPE, SIG_IGN);
    OpenOutput(1);
    FilterJob job{};
    int status = ParseArguments(argc, argv, &job);
    if (status != 0) {
        return status;
    }
    // Must follow ParseArguments, which may have replaced standard input with a file.
    PrepareInput(job.input);
    status = LoadSettings(&job);
    if (status != 0) {
        return status;
    }
    return static_cast<std::int16_t>(RunJob(&job));
}
