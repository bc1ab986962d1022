// Runs the built rasterfilter as a child process with chosen arguments, environment and input.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace filtertest {

struct ProgramResult {
    bool exited = false;  // ended by exit (status valid)
    int status = -1;      // exit status
    int signal = 0;       // the signal that ended it, when not exited
    std::string out;      // standard output
    std::string err;      // standard error
};

// What the process does with SIGTERM at a given moment.
enum class TermAction { kDefault, kCaught, kIgnored };

class FilterProcess {
  public:
    // Starts the program; its standard input is inputFd (closed in the parent by the caller),
    // standard error goes to a file in a scratch folder, and so does standard output unless
    // outputFd is given.
    FilterProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
                  int inputFd, int outputFd = -1);
    ~FilterProcess();
    FilterProcess(const FilterProcess&) = delete;
    FilterProcess& operator=(const FilterProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Waits until the process sleeps in a read of a pipe while SIGTERM has the given action
    // (caught: a page is in progress; ignored: between pages). False if it ended first.
    bool WaitUntilReading(TermAction action);
    ProgramResult Wait();

  private:
    TempDir dir_;
    pid_t pid_ = -1;
};

// Runs the program to its end with standard input from the given bytes.
ProgramResult RunFilter(const std::vector<std::string>& arguments,
                        const std::vector<std::string>& env, const std::string& input,
                        int outputFd = -1);

}  // namespace filtertest
