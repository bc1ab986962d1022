#include "spool_common/ghostscript_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

#include "spool_common/exec_args.h"

extern char** environ;

namespace qvspool {
namespace {

// Words of Ghostscript's messages that a job's error message shows.
constexpr int kMessageWords = 24;

// Ghostscript writes its pages through C stdio, which gives a pipe a 4 KiB buffer: a page of
// 25 MB becomes 6,000 writes, and the reader is woken for each. coreutils' libstdbuf, preloaded
// and told the size, gives it a larger one: what stdbuf does, without a program start more per
// job. Where the library is not where the build found it, stdbuf itself; without either,
// Ghostscript runs as it is.
#ifndef QV_STDBUF_LIBRARY
#define QV_STDBUF_LIBRARY ""
#endif
constexpr std::string_view kBufferLibrary = QV_STDBUF_LIBRARY;
constexpr std::size_t kBufferBytes = 128 * 1024;
constexpr std::string_view kBufferProgram = "stdbuf";

// Ghostscript draws a page in bands unless the page fits in MaxBitmap; a whole page in one
// piece is drawn once instead of once per band (a third less time for text pages). The eighth
// more is room for the device's own structures. A few edge pixels of shapes may differ from
// banded drawing.
std::string MaxBitmap(unsigned width, unsigned height) {
    const std::size_t raster = std::size_t{width} * height * 3;
    return std::to_string(raster + raster / 8);
}

// The whole-page bitmap is tens of megabytes that Ghostscript touches once per page: on huge
// pages the kernel faults it in 512 times less often. Tunables the caller set are kept.
constexpr std::string_view kTunablesName = "GLIBC_TUNABLES=";
constexpr std::string_view kHugePages = "glibc.malloc.hugetlb=1";

constexpr std::string_view kPreloadName = "LD_PRELOAD=";
constexpr std::string_view kStdoutBufferName = "_STDBUF_O=";

bool BufferLibraryPresent() {
    return !kBufferLibrary.empty() && access(std::string(kBufferLibrary).c_str(), R_OK) == 0;
}

// A variable's entry with one more item of its colon-separated list.
void AddItem(std::string& entry, std::string_view name, std::string_view item) {
    entry += (entry.size() > name.size() ? ":" : "") + std::string(item);
}

// The caller's environment, with huge pages for Ghostscript's allocator and, where preload is
// set, the buffer library added to the caller's preloads.
std::vector<std::string> GhostscriptEnvironment(bool preload) {
    std::vector<std::string> env;
    bool tuned = false;
    bool preloaded = false;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string value = *entry;
        if (value.starts_with(kTunablesName)) {
            tuned = true;
            if (value.find("glibc.malloc.hugetlb=") == std::string::npos) {
                AddItem(value, kTunablesName, kHugePages);
            }
        } else if (preload && value.starts_with(kStdoutBufferName)) {
            continue;
        } else if (preload && value.starts_with(kPreloadName)) {
            preloaded = true;
            AddItem(value, kPreloadName, kBufferLibrary);
        }
        env.push_back(std::move(value));
    }
    if (!tuned) {
        env.push_back(std::string(kTunablesName) + std::string(kHugePages));
    }
    if (preload) {
        if (!preloaded) {
            env.push_back(std::string(kPreloadName) + std::string(kBufferLibrary));
        }
        env.push_back(std::string(kStdoutBufferName) + std::to_string(kBufferBytes));
    }
    return env;
}

// The program as the shell would find it: a name with a slash as it is, else the first
// executable of that name in a folder of PATH. Empty when there is none.
std::string FindProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        return program;
    }
    const char* path = std::getenv("PATH");
    std::string_view folders = path != nullptr && *path != '\0' ? path : "/usr/bin:/bin";
    if (program.empty()) {
        return {};
    }
    for (;;) {
        const std::size_t colon = folders.find(':');
        const std::string_view folder = folders.substr(0, colon);
        const std::string candidate =
            (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
        struct stat file {};
        if (stat(candidate.c_str(), &file) == 0 && S_ISREG(file.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            break;
        }
        folders.remove_prefix(colon + 1);
    }
    return {};
}

}  // namespace

std::vector<std::string> GhostscriptArgs(const RenderRequest& request) {
    std::vector<std::string> args = {
        request.program,
        "-q",
        "-dSAFER",
        "-dBATCH",
        "-dNOPAUSE",
        "-sstdout=%stderr",
        "-sDEVICE=ppmraw",
        "-r300",
        "-g" + std::to_string(request.width) + "x" + std::to_string(request.height),
        "-dMaxBitmap=" + MaxBitmap(request.width, request.height),
        "-dFIXEDMEDIA",
        "-dFitPage"};
    if (!request.pageList.empty()) {
        args.push_back("-sPageList=" + request.pageList);
    }
    args.insert(args.end(), {"-sOutputFile=-", "-f", request.document});
    return args;
}

int StartGhostscript(const RenderRequest& request, int pagesFd, const std::string& messagesPath,
                     pid_t& pid, std::string& error) {
    std::vector<std::string> args = GhostscriptArgs(request);
    const std::string program = FindProgram(request.program);
    if (program.empty()) {
        error = "Ghostscript (" + request.program + ") cannot be started: " + std::strerror(ENOENT);
        return 1;
    }
    args.front() = program;
    const bool preload = BufferLibraryPresent();
    if (!preload) {
        if (const std::string buffer = FindProgram(std::string(kBufferProgram)); !buffer.empty()) {
            args.insert(args.begin(), {buffer, "-o" + std::to_string(kBufferBytes)});
        }
    }
    std::vector<char*> argv = NullTerminated(args);
    std::vector<std::string> env = GhostscriptEnvironment(preload);
    std::vector<char*> envp = NullTerminated(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pagesFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, messagesPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const int spawned =
        posix_spawn(&pid, argv.front(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error =
            "Ghostscript (" + request.program + ") cannot be started: " + std::strerror(spawned);
        return 1;
    }
    return 0;
}

std::string GhostscriptMessages(const std::string& messagesPath) {
    std::ifstream file(messagesPath);
    std::string word, text;
    for (int n = 0; n < kMessageWords && file >> word; ++n) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

}  // namespace qvspool
