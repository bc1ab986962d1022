// The server after a crash and around its state folder: a job that was printing when the server
// was killed ends as aborted with a reason, the waiting job prints without a new one arriving,
// left-over files go, a printer added just before the crash is still there, SIGTERM ends the
// server quickly, also while a job prints; one server per state folder; a sub-command's own server
// uses its state folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/printer_app/app_harness.h"
#include "tests/support/files.h"
#include "tests/support/filter_hold.h"
#include "tests/support/signal_state.h"

namespace qvapptest {
namespace {

const std::string kPrinter = "office";

// The process holding the lock on a file, from /proc/locks; 0 when none does.
pid_t LockHolder(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        return 0;
    }
    std::istringstream lines(qvtest::ReadFile("/proc/locks"));
    std::string line;
    while (std::getline(lines, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
        std::istringstream fields(line);
        std::string slot, kind, mode, access, device;
        long pid = 0;
        fields >> slot >> kind >> mode >> access >> pid >> device;
        const std::size_t colon = device.rfind(':');
        if (kind == "FLOCK" && colon != std::string::npos &&
            std::stoull(device.substr(colon + 1)) == info.st_ino) {
            return static_cast<pid_t>(pid);
        }
    }
    return 0;
}

// A child that has exited and waits to be collected.
bool HasEnded(pid_t pid) {
    const std::string stat = qvtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

bool WaitUntilGone(pid_t pid, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return kill(pid, 0) != 0;
}

class Recovery : public testing::Test {
  protected:
    void SetUp() override { RequireProgram("ipptool"); }

    std::string Uri() const { return server_.PrinterUri(kPrinter); }

    std::string Photo() {
        const std::string photo = dir_.File("photo.jpg");
        EXPECT_EQ(qvtest::RunProgram({RequireProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                      "-sDEVICE=jpeg", "-r100", "-sOutputFile=" + photo, "-c",
                                      "0.5 setgray 0 0 600 800 rectfill showpage"})
                      .status,
                  0);
        return photo;
    }

    int Submit(const std::vector<std::string>& options, const std::string& file) {
        std::vector<std::string> args{"submit", "-d", kPrinter};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(file);
        const qvtest::ProgramResult r = server_.Run(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::string prefix = kPrinter + "-";
        return r.out.starts_with(prefix) ? std::atoi(r.out.c_str() + prefix.size()) : 0;
    }

    qvtest::TempDir dir_;
    AppServer server_{dir_};
};

TEST_F(Recovery, KilledMidJobThenRestarted) {
    ASSERT_TRUE(server_.Start()) << qvtest::ReadFile(dir_.File("server.err"));
    ASSERT_EQ(
        server_.Run({"add", "-d", kPrinter, "-v", "file://" + server_.outFolder(), "-m", kDriver})
            .status,
        0);
    const std::string photo = Photo();
    const int printing = Submit({"-o", "copies=200", "-o", "job-name=long"}, photo);
    const int waiting = Submit({"-o", "job-name=waiting"}, photo);
    ASSERT_NE(printing, 0);
    ASSERT_NE(waiting, 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool filterRuns = false;
    while (!filterRuns && std::chrono::steady_clock::now() < end) {
        for (const pid_t pid : ChildrenOf(server_.pid())) {
            filterRuns = filterRuns || qvtest::ProcessName(pid) == "rasterfilter";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(filterRuns) << "the long job never started its filter";
    // A printer added just before the crash, and files a crash leaves behind.
    ASSERT_EQ(
        server_
            .Run({"add", "-d", "added-late", "-v", "file://" + server_.outFolder(), "-m", kDriver})
            .status,
        0);
    const std::string state = server_.stateFolder();
    std::filesystem::create_directories(state + "/tmp/qvjob-left");
    qvtest::WriteFile(state + "/tmp/qvjob-left/page", "left over");
    qvtest::WriteFile(state + "/spool/p00001j000000999-gone.pdf", "%PDF-1.4 left over");
    server_.Kill();

    ASSERT_TRUE(server_.Start()) << qvtest::ReadFile(dir_.File("server.err"));
    const JobStatus aborted = WaitForJobEnd(Uri(), printing, 10000);
    EXPECT_EQ(aborted.state, IPP_JSTATE_ABORTED) << aborted.message;
    EXPECT_NE(aborted.message.find("stopped while this job was printing"), std::string::npos)
        << aborted.message;
    EXPECT_NE(std::find(aborted.reasons.begin(), aborted.reasons.end(), "aborted-by-system"),
              aborted.reasons.end());
    // The waiting job prints with no new job to wake the queue.
    const JobStatus printed = WaitForJobEnd(Uri(), waiting, 120000);
    EXPECT_EQ(printed.state, IPP_JSTATE_COMPLETED) << printed.message;
    EXPECT_TRUE(qvtest::PathExists(JobOutput(server_.outFolder(), "waiting")));

    IppPtr late = GetPrinterAttributes(server_.PrinterUri("added-late"));
    ASSERT_TRUE(late);
    EXPECT_EQ(ippGetStatusCode(late.get()), IPP_STATUS_OK);
    EXPECT_FALSE(qvtest::PathExists(state + "/tmp/qvjob-left"));
    EXPECT_FALSE(qvtest::PathExists(state + "/spool/p00001j000000999-gone.pdf"));
    // Nor the document of the aborted job.
    char prefix[32];
    std::snprintf(prefix, sizeof(prefix), "p00001j%09d-", printing);
    for (const std::string& name : qvtest::ListFolder(state + "/spool")) {
        EXPECT_FALSE(name.starts_with(prefix)) << name;
    }

    // Nothing left to wait for: SIGTERM ends the server at once (PAPPL waits a minute for a job
    // it still counts as printing).
    const auto stopping = std::chrono::steady_clock::now();
    server_.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(20));
}

// SIGTERM while a job prints: the filter is told to end, the server ends within 5 s, and after
// the restart the job is aborted with the reason while the job that waited prints.
TEST_F(Recovery, SigtermWhilePrintingStopsTheJobAndTheServer) {
    ASSERT_TRUE(server_.Start()) << qvtest::ReadFile(dir_.File("server.err"));
    ASSERT_EQ(
        server_.Run({"add", "-d", kPrinter, "-v", "file://" + server_.outFolder(), "-m", kDriver})
            .status,
        0);
    const std::string photo = Photo();
    const int printing = Submit({"-o", "copies=200", "-o", "job-name=long"}, photo);
    const int waiting = Submit({"-o", "job-name=waiting"}, photo);
    ASSERT_NE(printing, 0);
    ASSERT_NE(waiting, 0);
    // The filter is stopped inside a page, so the job is surely printing when SIGTERM comes.
    qvtest::FilterHold hold;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!hold.held() && std::chrono::steady_clock::now() < limit) {
        hold.CatchInsideAPage(ChildrenOf(server_.pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(hold.held()) << "no filter inside a page";
    const std::vector<pid_t> filters = ChildrenOf(server_.pid());

    bool signalled = false;
    std::thread release([&] { signalled = hold.ReleaseOnceSignalled(SIGTERM, 5000); });
    const bool stopped = server_.StopWithin(5000);
    release.join();
    EXPECT_TRUE(signalled) << "the filter was not told to end";
    EXPECT_TRUE(stopped) << "SIGTERM did not end the server within 5 s";
    for (const pid_t filter : filters) {
        EXPECT_TRUE(WaitUntilGone(filter, 10000)) << "a filter outlived the server";
    }

    // PAPPL 1.3 keeps no job message across a restart: the reason is in the log.
    EXPECT_NE(server_.Log().find("The server stopped while this job was printing."),
              std::string::npos);
    ASSERT_TRUE(server_.Start()) << qvtest::ReadFile(dir_.File("server.err"));
    const JobStatus aborted = WaitForJobEnd(Uri(), printing, 10000);
    EXPECT_EQ(aborted.state, IPP_JSTATE_ABORTED) << aborted.message;
    EXPECT_NE(std::find(aborted.reasons.begin(), aborted.reasons.end(), "aborted-by-system"),
              aborted.reasons.end());
    const JobStatus printed = WaitForJobEnd(Uri(), waiting, 120000);
    EXPECT_EQ(printed.state, IPP_JSTATE_COMPLETED) << printed.message;
}

TEST_F(Recovery, OneServerPerStateFolder) {
    ASSERT_TRUE(server_.Start()) << qvtest::ReadFile(dir_.File("server.err"));
    ASSERT_EQ(
        server_.Run({"add", "-d", kPrinter, "-v", "file://" + server_.outFolder(), "-m", kDriver})
            .status,
        0);
    qvtest::RunOptions options;
    options.env = {{"QUORVEL_PRINTER_APP_DIR", server_.stateFolder()},
                   {"QUORVEL_PRINTERS_ROOT", kPrintersRoot}};
    options.stdoutPath = dir_.File("second.out");
    options.stderrPath = dir_.File("second.err");
    qvtest::ChildProcess second({kApp, "server", "-o", "server-port=" + std::to_string(FreePort()),
                                 "-o", "listen-hostname=127.0.0.1"},
                                options);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!HasEnded(second.pid()) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!HasEnded(second.pid())) {
        kill(second.pid(), SIGKILL);
        ADD_FAILURE() << "a second server runs on the same state folder";
    }
    const qvtest::ProgramResult ended = second.Wait();
    EXPECT_TRUE(ended.exited && ended.status != 0) << ended.status << " " << ended.signal;
    const std::string err = qvtest::ReadFile(dir_.File("second.err"));
    EXPECT_NE(err.find("another server already runs on the state folder"), std::string::npos)
        << err;
    EXPECT_EQ(LockHolder(server_.stateFolder() + "/quorvel-printer-app.lock"), server_.pid());
    // The first one still serves its printer.
    IppPtr attrs = GetPrinterAttributes(Uri());
    ASSERT_TRUE(attrs);
    EXPECT_EQ(ippGetStatusCode(attrs.get()), IPP_STATUS_OK);
}

TEST_F(Recovery, SubcommandStartsItsServerOnItsStateFolder) {
    // No server runs; "add" with --state-dir starts one of its own, which must keep the printer
    // in that folder.
    const std::string state = dir_.File("own-state");
    qvtest::RunOptions options;
    options.env = {{"QUORVEL_PRINTERS_ROOT", kPrintersRoot},
                   {"QUORVEL_PRINTER_APP_DIR", ""},
                   {"HOME", dir_.path()},
                   {"XDG_STATE_HOME", dir_.File("xdg")}};
    // The server started for the sub-command keeps its standard output and error open.
    options.stdoutPath = dir_.File("add.out");
    options.stderrPath = dir_.File("add.err");
    const qvtest::ProgramResult add =
        qvtest::RunProgram({kApp, "--state-dir", state, "add", "-d", "mine", "-v",
                            "file://" + state + "/output", "-m", kDriver},
                           options);
    const pid_t own = LockHolder(state + "/quorvel-printer-app.lock");
    EXPECT_EQ(add.status, 0) << qvtest::ReadFile(dir_.File("add.err"));
    ASSERT_NE(own, 0) << "no server holds the state folder";
    EXPECT_NE(qvtest::ReadFile(state + "/quorvel-printer-app.state").find("name=\"mine\""),
              std::string::npos);
    kill(own, SIGTERM);
    EXPECT_TRUE(WaitUntilGone(own, 20000));
}

}  // namespace
}  // namespace qvapptest
