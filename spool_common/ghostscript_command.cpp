#include "spool_common/ghostscript_command.h"

#include <fcntl.h>
#include <spawn.h>

#include <cstring>
#include <fstream>

extern char** environ;

namespace qvspool {
namespace {

// Words of Ghostscript's messages that a job's error message shows.
constexpr int kMessageWords = 24;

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
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pagesFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, messagesPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const int spawned =
        posix_spawnp(&pid, request.program.c_str(), &actions, nullptr, argv.data(), environ);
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
