/*
 * Runs the filter as a child process for the tests, either in one go with RunFilter or as a
 * FilterProcess that can be watched while it runs. The watching reads the child's state, wait
 * channel and signal masks from /proc, so that a test can act once the child is blocked on its
 * input and its handling of SIGTERM is in place. Wait then collects the output from files in the
 * process's temporary folder.
 */
#include "tests/filter/process_runner.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "tests/support/descriptors.h"
#include "tests/support/files.h"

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
    const std::string stat = qvtest::ReadFile(base + "/stat");
    // The program name stands in parentheses and may itself contain spaces or a ')', so the last
    // one is searched; the state letter follows after one space.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) {
        return view;
    }
    view.state = stat[close + 2];
    // A child that has exited stays visible as a zombie until it is waited for, so a readable stat
    // file alone does not mean that it runs.
    view.alive = view.state != 'Z' && view.state != 'X';
    view.waitChannel = qvtest::ReadFile(base + "/wchan");
    std::istringstream status(qvtest::ReadFile(base + "/status"));
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            // The mask is hexadecimal without a prefix, and signal n is bit n - 1. The label has 7
            // characters, and stoull skips the tab after it.
            view.caught = std::stoull(line.substr(7), nullptr, 16);
        } else if (line.rfind("SigIgn:", 0) == 0) {
            view.ignored = std::stoull(line.substr(7), nullptr, 16);
        }
    }
    return view;
}

qvtest::RunOptions Options(const std::vector<std::string>& env, int inputFd, int outputFd) {
    qvtest::RunOptions options;
    options.inheritEnvironment = false;
    for (const std::string& entry : env) {
        // Splits at the first '=', so "A=b=c" sets A to "b=c"; an entry without one gets an empty
        // value.
        const std::size_t eq = entry.find('=');
        options.env.emplace_back(entry.substr(0, eq),
                                 eq == std::string::npos ? "" : entry.substr(eq + 1));
    }
    options.stdinFd = inputFd;
    options.stdoutFd = outputFd;
    return options;
}

qvtest::RunOptions WithFiles(qvtest::RunOptions options, const qvtest::TempDir& dir) {
    if (options.stdoutFd < 0) {
        options.stdoutPath = dir.File("out");
    }
    options.stderrPath = dir.File("err");
    return options;
}

}  // namespace

// The options for process_ refer to files in dir_, so dir_ must be declared before process_ in the
// class.
FilterProcess::FilterProcess(const std::vector<std::string>& arguments,
                             const std::vector<std::string>& env, int inputFd, int outputFd)
    : outputToFile_(outputFd < 0),
      process_(arguments, WithFiles(Options(env, inputFd, outputFd), dir_)) {}

bool FilterProcess::WaitUntilReading(TermAction action) {
    // SIGTERM is 15, so its bit is 14, mask 0x4000.
    constexpr unsigned long long kTermBit = 1ull << (SIGTERM - 1);
    // Polls until the child is asleep waiting for a pipe; bounded so a broken filter fails the
    // test instead of hanging it.
    for (int poll = 0; poll < 6000; ++poll) {
        const ProcessView view = Look(pid());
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
        // Where the kernel hides the wait channel it reads as "0" or empty, and the sleeping state
        // has to suffice. The signal condition keeps a child that sleeps before setting up its
        // handling from being taken as ready. All 6000 polls together last at least a minute.
        if (view.state == 'S' && inPipeRead && handled) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

qvtest::ProgramResult FilterProcess::Wait() {
    // The files are complete once the child has ended, so they are read after this.
    qvtest::ProgramResult result = process_.Wait();
    if (outputToFile_) {
        result.out = qvtest::ReadFile(dir_.File("out"));
    }
    result.err = qvtest::ReadFile(dir_.File("err"));
    return result;
}

qvtest::ProgramResult RunFilter(const std::vector<std::string>& arguments,
                                const std::vector<std::string>& env, const std::string& input,
                                int outputFd) {
    const qvtest::TempDir dir;
    // A regular file holds the whole input from the start, so no writer is needed and the child
    // meets the end of file after the last byte.
    const qvtest::UniqueFd in(dir.OpenBytes("input", input));
    return qvtest::RunProgram(arguments, Options(env, in.get(), outputFd));
}

}  // namespace filtertest
