/*
 * Starts a program as a child process with a chosen environment, waits for it and gathers exit
 * status, output and error text. Both streams go to files rather than pipes, so the child cannot
 * block on a full pipe while the parent waits. The files are read after the child has ended.
 */
#include "filter_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "output_capture.h"

extern char** environ;

namespace {

std::string TempPath(const char* stem) {
    std::string path = std::string("/tmp/") + stem + "_XXXXXX";
    // mkstemp creates the file and writes the chosen name into path. The descriptor is closed at
    // once because the child opens the file by name.
    const int fd = mkstemp(path.data());
    if (fd >= 0) {
        close(fd);
    }
    return path;
}

}  // namespace

FilterRun RunFilter(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::optional<std::string>>& environment,
                    const std::string& outputPath) {
    FilterRun run;
    const std::string outPath = outputPath.empty() ? TempPath("qv_job_out") : outputPath;
    const std::string errPath = TempPath("qv_job_err");

    std::vector<std::string> envStrings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        // Variables named in the map are left out here, even those with a value, so the loop below
        // cannot add a second entry of the same name.
        if (environment.find(name) == environment.end()) {
            envStrings.push_back(text);
        }
    }
    for (const auto& [name, value] : environment) {
        if (value) {
            envStrings.push_back(name + "=" + *value);
        }
    }
    // Pointers are taken after envStrings is complete, since a later push_back could move the
    // strings.
    std::vector<char*> envp;
    for (std::string& text : envStrings) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& text : argStrings) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // There is no O_CREAT, so a given outputPath must already exist.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_TRUNC, 0);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn or an end by signal leaves exitStatus at -1.
    if (spawned == 0) {
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            run.exitStatus = WEXITSTATUS(status);
        }
    }
    // With a given outputPath, output stays empty and the file is left to the caller.
    if (outputPath.empty()) {
        run.output = ReadFileBytes(outPath);
        std::remove(outPath.c_str());
    }
    const std::vector<std::uint8_t> errors = ReadFileBytes(errPath);
    run.errors.assign(errors.begin(), errors.end());
    std::remove(errPath.c_str());
    return run;
}
