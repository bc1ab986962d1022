/*
 * Starts a program in a forked child with the environment, descriptors and limits that RunOptions
 * asks for, then collects its output and end. The constructor prepares the argument and
 * environment arrays before the fork, wires descriptors 0, 1 and 2 in the child and keeps the read
 * ends of the pipes; Wait drains those, then reaps the child, and RunProgram does both in one
 * step. RunInChild instead runs a function in the fork, without exec.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace qvtest {

namespace {

// The map holds one entry per name, so options.env overrides what was inherited, and the result is
// sorted by name.
std::vector<std::string> Environment(const RunOptions& options) {
    std::map<std::string, std::string> variables;
    if (options.inheritEnvironment) {
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            // Splits at the first equals sign only: A=b=c gives name A and value b=c.
            const std::size_t eq = text.find('=');
            if (eq != std::string::npos) {
                variables[text.substr(0, eq)] = text.substr(eq + 1);
            }
        }
    }
    for (const auto& [name, value] : options.env) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) {
        entries.push_back(name + "=" + value);
    }
    return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// In the child: the descriptor that becomes `target`, from an fd, a path or a pipe end.
int StreamFd(int fd, const std::string& path, int flags, int pipeEnd) {
    // An fd wins over a path, and a path over the pipe end. Standard input has no pipe and passes
    // -1, so with neither fd nor path the child exits with 127.
    if (fd >= 0) {
        return fd;
    }
    if (!path.empty()) {
        return open(path.c_str(), flags, 0644);
    }
    return pipeEnd;
}

// Reads both pipes (either may be closed already) until the child has closed them.
void Drain(UniqueFd& outFd, UniqueFd& errFd, std::string& out, std::string& err) {
    std::array<UniqueFd*, 2> fds = {&outFd, &errFd};
    std::array<std::string*, 2> sinks = {&out, &err};
    for (;;) {
        // poll skips negative descriptors, so a stream that is closed or was never captured takes
        // no part. Waiting on both keeps the child from blocking on one full pipe while the other
        // is read.
        std::array<pollfd, 2> polled = {pollfd{outFd.get(), POLLIN, 0},
                                        pollfd{errFd.get(), POLLIN, 0}};
        if (outFd.get() < 0 && errFd.get() < 0) {
            return;
        }
        if (poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        }
        for (std::size_t i = 0; i < polled.size(); ++i) {
            // Tests for any event, not just POLLIN: a closed pipe may report only POLLHUP, and the
            // read of 0 bytes below is what ends that stream.
            if (polled[i].fd < 0 || polled[i].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t got = read(polled[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fds[i]->reset();
            }
        }
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const RunOptions& options) {
    std::vector<std::string> args = argv;
    std::vector<std::string> env = Environment(options);
    // Built before the fork, because allocating memory in the child is not async-signal-safe.
    std::vector<char*> argp = Pointers(args);
    std::vector<char*> envp = Pointers(env);
    const bool captureOut = options.stdoutFd < 0 && options.stdoutPath.empty();
    const bool captureErr = options.stderrPath.empty();
    Pipe outPipe = captureOut ? MakePipe(O_CLOEXEC) : Pipe{};
    Pipe errPipe = captureErr ? MakePipe(O_CLOEXEC) : Pipe{};

    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid_ == 0) {
        // Only async-signal-safe calls from here to exec.
        const int in = StreamFd(options.stdinFd, options.stdinPath, O_RDONLY, -1);
        const int out = StreamFd(options.stdoutFd, options.stdoutPath, O_WRONLY | O_CREAT | O_TRUNC,
                                 outPipe.write.get());
        const int err =
            StreamFd(-1, options.stderrPath, O_WRONLY | O_CREAT | O_TRUNC, errPipe.write.get());
        // dup2 makes copies without close-on-exec, so 0, 1 and 2 survive the exec while the pipe
        // ends themselves do not.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0) {
            _exit(127);
        }
        // Nothing else of the test reaches the program, above all no other pipe ends.
        close_range(3, ~0U, 0);
        // The output files above are already open, so this mask only affects files the program
        // itself creates.
        if (options.umask) {
            umask(*options.umask);
        }
        if (options.fileSizeLimit) {
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            // An ignored signal stays ignored across exec, so a write past the limit fails with
            // EFBIG instead of killing the program.
            signal(SIGXFSZ, SIG_IGN);
        }
        if (options.addressSpaceLimit) {
            const rlimit limit{*options.addressSpaceLimit, *options.addressSpaceLimit};
            setrlimit(RLIMIT_AS, &limit);
        }
        signal(SIGPIPE, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        if (options.program.empty()) {
            // The search uses this process's PATH, not one set in options.env.
            execvpe(argp[0], argp.data(), envp.data());
        } else {
            execve(options.program.c_str(), argp.data(), envp.data());
        }
        _exit(127);
    }
    out_ = std::move(outPipe.read);
    err_ = std::move(errPipe.read);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

ProgramResult ChildProcess::Wait() {
    ProgramResult result;
    if (pid_ <= 0) {
        return result;
    }
    // Output comes first: a child blocked on a full pipe would never exit, and wait4 would not
    // return.
    Drain(out_, err_, result.out, result.err);
    int status = 0;
    rusage usage{};
    pid_t reaped;
    while ((reaped = wait4(pid_, &status, 0, &usage)) < 0 && errno == EINTR) {
    }
    // A reaped pid may be reused, so this keeps the destructor from signalling it; a second Wait
    // returns the default result.
    pid_ = -1;
    if (reaped > 0) {
        result.exited = WIFEXITED(status);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.maxRssKb = usage.ru_maxrss;
    }
    return result;
}

ProgramResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options) {
    return ChildProcess(argv, options).Wait();
}

std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry means the current directory: with PATH=:/bin, ls is first tried as
        // ./ls.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

ChildResult RunInChild(const std::function<void()>& fn) {
    ChildResult result;
    Pipe pipe;
    try {
        pipe = MakePipe();
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return result;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return result;
    }
    if (pid == 0) {
        pipe.read.reset();
        dup2(pipe.write.get(), STDOUT_FILENO);
        pipe.write.reset();
        fn();
        // _exit does not flush stdio, so what fn left in the buffer has to be pushed into the pipe
        // here.
        std::fflush(stdout);
        _exit(0);
    }
    // ReadToEnd sees the end only when no write end is open, this process's own included.
    pipe.write.reset();
    result.out = ReadToEnd(pipe.read.get());
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace qvtest
