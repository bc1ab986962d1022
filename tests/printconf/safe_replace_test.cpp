// The settings file survives a kill at any point of a rewrite, and concurrent runs apply their
// changes one after the other.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/printconf/command_runner.h"
#include "tests/support/child_process.h"
#include "tests/support/descriptors.h"
#include "tests/support/files.h"
#include "tests/support/settings_file.h"

namespace {

namespace fs = std::filesystem;

using qvtest::ChildProcess;
using qvtest::ListFolder;
using qvtest::ProgramResult;
using qvtest::ReadFile;
using qvtest::RunOptions;

constexpr const char* kFunctionList =
    "[SelectionItem]\n"
    "MediaType={Plain,Glossy}\n"
    "Copies={\"1~999\"}\n"
    "Brightness={\"-20~20\"}\n";

// The syscalls by which a rewrite changes or syncs files.
constexpr const char* kSteps =
    "open,openat,creat,write,fsync,fdatasync,fchmod,close,link,linkat,rename,renameat,renameat2,"
    "unlink,unlinkat,flock";

// Leak checking attaches with ptrace, which a traced program cannot.
const qvtest::EnvChanges kTracedEnv = {{"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};

std::string Strace() {
    const std::string path = qvtest::FindInPath("strace");
    EXPECT_FALSE(path.empty()) << "strace is needed (scripts/install-deps installs it)";
    return path;
}

class SafeReplaceTest : public testing::Test {
  protected:
    SafeReplaceTest() : box_(UniqueModelName()) {}
    void SetUp() override {
        box_.WriteFunctionList(kFunctionList);
        box_.WriteSettings(Settings({}));
    }

    // Glossy paper and two copies: a reset to the table defaults shows.
    std::string Settings(qvtest::SettingChanges changes) const {
        changes.try_emplace("MediaType", "Glossy");
        changes.try_emplace("Copies", "2");
        return qvtest::SettingsText(box_.model(), changes);
    }
    std::vector<std::string> ModelFiles() const {
        return {"qv" + box_.model() + "func", "qv" + box_.model() + "rc"};
    }
    std::vector<std::string> CommandArgv(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {box_.CommandPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    // The command under strace with the given filter and injection.
    ProgramResult Traced(const std::string& log, const std::string& syscalls,
                         const std::string& inject, const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {Strace(), "-qq", "-o", log, "-e", "trace=" + syscalls};
        if (!inject.empty()) {
            argv.insert(argv.end(), {"-e", "inject=" + inject});
        }
        const std::vector<std::string> command = CommandArgv(args);
        argv.insert(argv.end(), command.begin(), command.end());
        RunOptions options;
        options.program = Strace();
        options.env = kTracedEnv;
        options.umask = 022;
        return qvtest::RunProgram(argv, options);
    }

    ModelSandbox box_;
};

// The occurrences of each step's syscall in a whole run, from the first one that names the
// model's folder on: the start-up before it (loader, sanitizer runtime) touches no settings.
struct Occurrences {
    int first = 0;  // 1-based
    int last = 0;
};

std::map<std::string, Occurrences> CountCalls(const std::string& log, const std::string& folder) {
    std::map<std::string, Occurrences> calls;
    std::istringstream lines(log);
    std::string line;
    bool started = false;
    while (std::getline(lines, line)) {
        const std::size_t paren = line.find('(');
        if (paren == std::string::npos || paren == 0 || line[0] == '+' || line[0] == '-') {
            continue;
        }
        started = started || line.find(folder) != std::string::npos;
        Occurrences& call = calls[line.substr(0, paren)];
        ++call.last;
        if (!started) {
            call.first = call.last + 1;
        } else if (call.first == 0) {
            call.first = call.last;
        }
    }
    return calls;
}

// A kill before any of the rewrite's syscalls leaves the complete old or the complete new file,
// and the next runs work on it as usual.
TEST_F(SafeReplaceTest, KillAtEveryStepLeavesACompleteFile) {
    const std::string log = box_.temp().File("trace.log");
    const ProgramResult whole = Traced(log, kSteps, "", {"-copies", "5"});
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string before = Settings({});
    const std::string after = Settings({{"Copies", "5"}});
    ASSERT_EQ(ReadFile(box_.SettingsPath()), after);
    const std::map<std::string, Occurrences> calls = CountCalls(ReadFile(log), box_.InfFolder());
    ASSERT_TRUE(calls.count("write") &&
                (calls.count("rename") || calls.count("renameat") || calls.count("renameat2")))
        << ReadFile(log);

    int kills = 0;
    for (const auto& [syscall, call] : calls) {
        for (int n = call.first; n <= call.last; ++n) {
            SCOPED_TRACE(syscall + " #" + std::to_string(n));
            box_.WriteSettings(before);
            const ProgramResult killed =
                Traced("/dev/null", syscall, syscall + ":signal=KILL:when=" + std::to_string(n),
                       {"-copies", "5"});
            ASSERT_EQ(killed.signal, SIGKILL) << killed.err;
            ++kills;
            const std::string left = ReadFile(box_.SettingsPath());
            EXPECT_TRUE(left == before || left == after) << left;

            const ProgramResult usage = box_.Run({});
            EXPECT_EQ(usage.status, 0) << usage.err;
            const ProgramResult next = box_.Run({"-brit", "4"});
            EXPECT_EQ(next.status, 0) << next.err;
            EXPECT_EQ(ReadFile(box_.SettingsPath()),
                      left == after ? Settings({{"Copies", "5"}, {"Brightness", "4"}})
                                    : Settings({{"Brightness", "4"}}));
            EXPECT_EQ(ListFolder(box_.InfFolder()), ModelFiles());
        }
    }
    EXPECT_GT(kills, 10);
}

// What an earlier kill could leave: the settings only under the backup name.
TEST_F(SafeReplaceTest, LeftBackupIsPutBackBeforeReading) {
    const std::string backup = box_.SettingsPath() + ".old";
    fs::rename(box_.SettingsPath(), backup);
    const ProgramResult usage = box_.Run({});
    EXPECT_EQ(usage.status, 0) << usage.err;
    EXPECT_EQ(ReadFile(box_.SettingsPath()), Settings({}));
    EXPECT_EQ(ListFolder(box_.InfFolder()), ModelFiles());

    fs::rename(box_.SettingsPath(), backup);
    const ProgramResult change = box_.Run({"-brit", "-7"});
    EXPECT_EQ(change.status, 0) << change.err;
    EXPECT_EQ(ReadFile(box_.SettingsPath()), Settings({{"Brightness", "-7"}}));
    EXPECT_EQ(ListFolder(box_.InfFolder()), ModelFiles());
}

// A backup beside a complete settings file is stale: it is neither read nor put back.
TEST_F(SafeReplaceTest, StaleBackupBesideTheFileIsReplaced) {
    const std::string backup = box_.SettingsPath() + ".old";
    qvtest::WriteFile(backup, Settings({{"Copies", "9"}}));
    qvtest::WriteFile(box_.SettingsPath() + ".new", "[half");
    const ProgramResult change = box_.Run({"-brit", "1"});
    EXPECT_EQ(change.status, 0) << change.err;
    EXPECT_EQ(ReadFile(box_.SettingsPath()), Settings({{"Brightness", "1"}}));
    EXPECT_EQ(ListFolder(box_.InfFolder()), ModelFiles());
}

// Where no hard link can be made, the backup is a copy.
TEST_F(SafeReplaceTest, BackupWithoutHardLinks) {
    const ProgramResult r =
        Traced("/dev/null", "link,linkat", "link,linkat:error=EPERM", {"-copies", "5"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(box_.SettingsPath()), Settings({{"Copies", "5"}}));
    EXPECT_EQ(ListFolder(box_.InfFolder()), ModelFiles());
}

// Waits until a file is closed after reading.
class ReadWatch {
  public:
    explicit ReadWatch(const std::string& path) : fd_(inotify_init1(IN_CLOEXEC)) {
        EXPECT_GE(inotify_add_watch(fd_.get(), path.c_str(), IN_CLOSE_NOWRITE), 0);
    }
    void Wait() const {
        alignas(inotify_event) char buffer[4096];
        EXPECT_GT(::read(fd_.get(), buffer, sizeof buffer), 0);
    }

  private:
    qvtest::UniqueFd fd_;
};

// The second run starts once the first has read the settings; the first is then held before it
// replaces the file. Both changes must be kept.
TEST_F(SafeReplaceTest, RunStartedDuringAnotherRunKeepsBothChanges) {
    const ReadWatch watch(box_.SettingsPath());
    std::vector<std::string> argv = {
        Strace(), "-qq",
        "-o",     "/dev/null",
        "-e",     "trace=rename,renameat,renameat2",
        "-e",     "inject=rename,renameat,renameat2:delay_enter=1000000:when=1"};
    const std::vector<std::string> first = CommandArgv({"-copies", "7"});
    argv.insert(argv.end(), first.begin(), first.end());
    RunOptions traced;
    traced.program = Strace();
    traced.env = kTracedEnv;
    traced.umask = 022;
    ChildProcess slow(argv, traced);
    watch.Wait();
    const ProgramResult second = box_.Run({"-brit", "9"});
    const ProgramResult firstResult = slow.Wait();
    EXPECT_EQ(firstResult.status, 0) << firstResult.err;
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(ReadFile(box_.SettingsPath()), Settings({{"Copies", "7"}, {"Brightness", "9"}}));
    EXPECT_EQ(ListFolder(box_.InfFolder()), ModelFiles());
}

// Many pairs of runs at once: no change is lost, nothing is reset, and a reader (as the filter
// is) always finds a complete file.
TEST_F(SafeReplaceTest, ConcurrentPairsLoseNothing) {
    std::atomic<bool> done{false};
    std::atomic<int> incomplete{0};
    std::atomic<int> reads{0};
    std::string bad;
    std::thread reader([&] {
        while (!done.load()) {
            const std::string text = ReadFile(box_.SettingsPath());
            reads.fetch_add(1);
            const bool complete = text.starts_with("[" + box_.model() + "]\nMediaType=Glossy\n") &&
                                  text.ends_with("\nLanguage=us\n");
            if (!complete && incomplete.fetch_add(1) == 0) {
                bad = text;
            }
        }
    });
    RunOptions options;
    options.program = box_.CommandPath();
    options.umask = 022;
    for (int pair = 0; pair < 25; ++pair) {
        SCOPED_TRACE("pair " + std::to_string(pair));
        const std::string copies = std::to_string(pair + 10);
        const std::string brightness = std::to_string(pair % 20 - 10);
        ChildProcess a(CommandArgv({"-copies", copies}), options);
        ChildProcess b(CommandArgv({"-brit", brightness}), options);
        const ProgramResult ra = a.Wait();
        const ProgramResult rb = b.Wait();
        EXPECT_EQ(ra.status, 0) << ra.err;
        EXPECT_EQ(rb.status, 0) << rb.err;
        EXPECT_EQ(ReadFile(box_.SettingsPath()),
                  Settings({{"Copies", copies}, {"Brightness", brightness}}));
    }
    done.store(true);
    reader.join();
    EXPECT_EQ(incomplete.load(), 0) << "of " << reads.load() << " reads, e.g. \"" << bad << "\"";
    EXPECT_EQ(ListFolder(box_.InfFolder()), ModelFiles());
}

}  // namespace
