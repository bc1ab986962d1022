/*
 * Runs child programs for the tests and gives them scratch folders and whole-file reads and
 * writes. RunProgram connects stdin and stdout to the files named in its options and stderr to a
 * file in a TempDir of its own, waits for the child, and then reads the stderr file into the
 * result. Because output goes to files and not to pipes, a child that writes a lot does not stall
 * while the parent sits in waitpid. The stderr text has to be read before RunProgram returns, as
 * the TempDir deletes its folder then.
 */
#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace e2e {

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    TempDir scratch;
    std::string errPath = scratch / "stderr";

    // A map, so that an override replaces the inherited variable instead of adding a second entry
    // with the same name.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        std::size_t eq = entry.find('=');
        if (eq != std::string::npos) {
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    for (const auto& [name, value] : options.env) {
        // An empty value removes the variable from the child's environment; it does not set it to
        // an empty string.
        if (value.empty()) {
            env.erase(name);
        } else {
            env[name] = value;
        }
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : env) {
        envText.push_back(name + "=" + value);
    }
    // These pointers lead into the strings of envText, so envText must be complete before this
    // loop and unchanged until the spawn.
    std::vector<char*> envp;
    for (std::string& s : envText) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    // A copy, because the spawn call takes char* and argv is const.
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& s : args) {
        argp.push_back(s.data());
    }
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, options.stdinPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, options.stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    RunResult result;
    pid_t pid;
    // argv needs at least one entry: argp[0] is the program, searched for in PATH when it has no
    // slash.
    int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.errors = "cannot start " + argv[0];
        return result;
    }
    int wstatus = 0;
    // A signal handled in this process can interrupt the wait; only that case is retried.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    // Follows the shell's convention: an exit code is passed on, and a child killed by signal 9
    // gives 128 + 9 = 137.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.errors = ReadFile(errPath);
    return result;
}

std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry means the current folder: with "/usr/bin::/bin" the name gs is tried
        // as /usr/bin/gs, ./gs and /bin/gs.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/qv-e2e.XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error_code remove_all reports a failed deletion there instead of throwing, which
    // would end the program inside a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream data;
    // A file that is empty or cannot be opened gives an empty string; callers cannot tell the two
    // apart.
    data << in.rdbuf();
    return data.str();
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

}  // namespace e2e
