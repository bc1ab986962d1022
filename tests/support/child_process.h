// Programs under test run as child processes, their output collected.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/descriptors.h"

namespace qvtest {

// Changes to the environment, applied in order: a value sets the variable, nullopt removes it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct RunOptions {
    std::string program;             // the file executed; empty: argv[0], looked up in PATH
    bool inheritEnvironment = true;  // start from this process's environment, else from none
    EnvChanges env;
    std::string stdinPath = "/dev/null";
    int stdinFd = -1;        // standard input instead of stdinPath
    std::string stdoutPath;  // empty: captured in the result
    int stdoutFd = -1;       // standard output instead of stdoutPath
    std::string stderrPath;  // empty: captured in the result
    std::optional<mode_t> umask;
    std::optional<rlim_t> fileSizeLimit;      // RLIMIT_FSIZE, with SIGXFSZ ignored
    std::optional<rlim_t> addressSpaceLimit;  // RLIMIT_AS, bytes
};

struct ProgramResult {
    bool exited = false;  // ended by exit: status is valid
    int status = -1;      // exit status; -1 when it did not exit
    int signal = 0;       // the signal that ended it, when it did not exit
    std::string out;      // standard output, when captured
    std::string err;      // standard error, when captured
    long maxRssKb = 0;    // peak resident memory of the child, in KiB
};

// A program started in a child process with descriptors 0, 1 and 2 only, and SIGPIPE and SIGTERM
// at their default actions whatever the test process does with them.
class ChildProcess {
  public:
    // argv[0] included. Throws when no process can be made; a program that cannot be executed
    // ends with status 127.
    explicit ChildProcess(const std::vector<std::string>& argv, const RunOptions& options = {});
    // A child still running is killed.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Collects captured output until the child closes it, then waits for the child's end.
    ProgramResult Wait();

  private:
    pid_t pid_ = -1;
    UniqueFd out_;
    UniqueFd err_;
};

// Runs the program to its end.
ProgramResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// The full path of a program found in PATH, empty when there is none.
std::string FindInPath(const std::string& name);

struct ChildResult {
    int exitStatus = -1;  // -1 when the child did not exit normally
    std::string out;      // its standard output
};

// Runs fn in a child process with standard output captured; the child exits 0 when fn returns.
ChildResult RunInChild(const std::function<void()>& fn);

}  // namespace qvtest
