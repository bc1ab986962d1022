#include "process_runner.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace filtertest {

namespace {

// Fields of /proc/<pid>/stat and status that tell where the process is.
struct ProcessView {
    bool alive = false;
    char state = '?';
    std::string waitChannel;
    unsigned long long caught = 0;
    unsigned long long ignored = 0;
};

ProcessView Look(pid_t pid) {
    ProcessView view;
    const std::string base = "/proc/" + std::to_string(pid);
    const std::string stat = ReadFile(base + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) {
        return view;
    }
    view.state = stat[close + 2];
    view.alive = view.state != 'Z' && view.state != 'X';
    view.waitChannel = ReadFile(base + "/wchan");
    std::istringstream status(ReadFile(base + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            view.caught = std::stoull(line.substr(7), nullptr, 16);
        } else if (line.rfind("SigIgn:", 0) == 0) {
            view.ignored = std::stoull(line.substr(7), nullptr, 16);
        }
    }
    return view;
}

}  // namespace

FilterProcess::FilterProcess(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& env, int inputFd, int outputFd) {
    const std::string outPath = dir_.File("out");
    const std::string errPath = dir_.File("err");
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        const int out =
            outputFd >= 0 ? outputFd : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(inputFd, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Nothing else of the test reaches the filter, above all not the other pipe ends.
        close_range(3, ~0U, 0);
        // The test process ignores SIGPIPE; the filter must start with default actions.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

FilterProcess::~FilterProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool FilterProcess::WaitUntilReading(TermAction action) {
    constexpr unsigned long long kTermBit = 1ull << (SIGTERM - 1);
    // Polls until the child is asleep waiting for a pipe; bounded so a broken filter fails the
    // test instead of hanging it.
    for (int poll = 0; poll < 6000; ++poll) {
        const ProcessView view = Look(pid_);
        if (!view.alive) {
            return false;
        }
        // A page read waits in poll; the header is read with a plain read.
        const bool inPipeRead = view.waitChannel.find("pipe") != std::string::npos ||
                                view.waitChannel.find("poll") != std::string::npos ||
                                view.waitChannel == "0" || view.waitChannel.empty();
        const bool caught = (view.caught & kTermBit) != 0;
        const bool ignored = (view.ignored & kTermBit) != 0;
        const bool handled = action == TermAction::kCaught    ? caught
                             : action == TermAction::kIgnored ? ignored
                                                              : !caught && !ignored;
        if (view.state == 'S' && inPipeRead && handled) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

ProgramResult FilterProcess::Wait() {
    ProgramResult result;
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) {
        result.exited = WIFEXITED(status);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    pid_ = -1;
    result.out = ReadFile(dir_.File("out"));
    result.err = ReadFile(dir_.File("err"));
    return result;
}

ProgramResult RunFilter(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& env, const std::string& input,
                        int outputFd) {
    TempDir dir;
    const int fd = OpenBytes(dir, "input", input);
    FilterProcess process(arguments, env, fd, outputFd);
    close(fd);
    return process.Wait();
}

}  // namespace filtertest
