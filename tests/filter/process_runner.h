// Runs the built rasterfilter as a child process with chosen arguments, environment and input.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace filtertest {

// What the process does with SIGTERM at a given moment.
enum class TermAction { kDefault, kCaught, kIgnored };

class FilterProcess {
  public:
    // Starts the program with exactly the given environment ("NAME=value" entries); its
    // standard input is inputFd (closed in the parent by the caller), standard error goes to a
    // file in a scratch folder, and so does standard output unless outputFd is given. Files, not
    // pipes: the program never waits for the test to read.
    FilterProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
                  int inputFd, int outputFd = -1);

    pid_t pid() const { return process_.pid(); }
    // Waits until the process sleeps in a read of a pipe while SIGTERM has the given action
    // (caught: a page is in progress; ignored: between pages). False if it ended first.
    bool WaitUntilReading(TermAction action);
    qvtest::ProgramResult Wait();

  private:
    qvtest::TempDir dir_;
    bool outputToFile_;
    qvtest::ChildProcess process_;
};

// Runs the program to its end with standard input from the given bytes.
qvtest::ProgramResult RunFilter(const std::vector<std::string>& arguments,
                                const std::vector<std::string>& env, const std::string& input,
                                int outputFd = -1);

}  // namespace filtertest
