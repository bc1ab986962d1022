#include "command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

void CheckSys(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
    }
}

// Reads both pipes until the child has closed them.
void Drain(int outFd, int errFd, std::string& out, std::string& err) {
    std::array<pollfd, 2> fds = {pollfd{outFd, POLLIN, 0}, pollfd{errFd, POLLIN, 0}};
    std::array<std::string*, 2> sinks = {&out, &err};
    int open = 2;
    while (open > 0) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            CheckSys(errno == EINTR, "poll");
            continue;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            ::close(fds[i].fd);
            fds[i].fd = -1;
            --open;
        }
    }
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& argv,
                     const RunOptions& options) {
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    CheckSys(::pipe2(outPipe, O_CLOEXEC) == 0, "pipe2");
    CheckSys(::pipe2(errPipe, O_CLOEXEC) == 0, "pipe2");
    const pid_t pid = ::fork();
    CheckSys(pid >= 0, "fork");
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::umask(options.umask);
        if (options.fileSizeLimit) {
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_IGN);
        }
        ::execv(program.c_str(), args.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    RunResult result;
    Drain(outPipe[0], errPipe[0], result.out, result.err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        CheckSys(errno == EINTR, "waitpid");
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string ReadFileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void WriteFileText(const std::string& path, std::string_view text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path);
    }
}

bool PathExists(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

mode_t FileMode(const std::string& path) {
    struct stat info;
    CheckSys(::stat(path.c_str(), &info) == 0, "stat");
    return info.st_mode & 07777;
}

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "qvconf-XXXXXX").string();
    CheckSys(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

ModelSandbox::ModelSandbox(std::string model) : model_(std::move(model)) {
    fs::create_directories(InfFolder());
    fs::create_symlink(QV_TEST_COMMAND, CommandPath());
}

ModelSandbox::~ModelSandbox() {
    std::error_code ignored;
    fs::remove_all(ModelFolder(), ignored);
}

std::string ModelSandbox::ModelFolder() const {
    return PrintersRoot() + "/" + model_;
}
std::string ModelSandbox::InfFolder() const {
    return ModelFolder() + "/inf";
}
std::string ModelSandbox::FunctionListPath() const {
    return InfFolder() + "/qv" + model_ + "func";
}
std::string ModelSandbox::SettingsPath() const {
    return InfFolder() + "/qv" + model_ + "rc";
}
std::string ModelSandbox::CommandPath() const {
    return temp_.File("qvprintconf_" + model_);
}

void ModelSandbox::WriteFunctionList(std::string_view text) const {
    WriteFileText(FunctionListPath(), text);
}
void ModelSandbox::WriteSettings(std::string_view text) const {
    WriteFileText(SettingsPath(), text);
}

RunResult ModelSandbox::Run(const std::vector<std::string>& args, const RunOptions& options) const {
    return RunAs(CommandPath(), args, options);
}

RunResult ModelSandbox::RunAs(const std::string& argv0, const std::vector<std::string>& args,
                              const RunOptions& options) const {
    std::vector<std::string> argv = {argv0};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(CommandPath(), argv, options);
}

std::string UniqueModelName() {
    static std::atomic<int> counter{0};
    return "m" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

std::string PrintersRoot() {
    return QV_TEST_PRINTERS_ROOT;
}
