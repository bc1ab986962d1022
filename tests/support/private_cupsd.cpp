/*
 * Runs a print server below one folder and talks to it as a client would. Start writes the
 * configuration, forks the daemon and waits until both its log and its port answer. Queues and
 * jobs are then made with the command-line tools, while job and printer states are read over IPP.
 * port_ outlives Stop, so that a restart serves the same URIs; pid_ is nonzero only while there is
 * a child to reap. Calls that need an answer from the daemon belong between Start and Stop.
 */
#include "tests/support/private_cupsd.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/files.h"

namespace qvtest {
namespace {

namespace fs = std::filesystem;

void SleepMs(int ms) {
    // The nanosecond part has to stay below one second: 1500 ms becomes 1 s and 500000000 ns.
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

// Binds with port 0, for which the kernel picks an unused port, and reads the number back; 0 when
// that fails. The socket is closed before the daemon binds, so another process can take the port
// in between, which is why Start can try again.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

bool Accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// A null attribute gives an empty string, so the result of a lookup that found nothing can be
// passed straight in.
std::string JoinValues(ipp_attribute_t* attr) {
    std::string out;
    for (int i = 0; attr != nullptr && i < ippGetCount(attr); ++i) {
        if (!out.empty()) {
            out += ",";
        }
        const char* value = ippGetString(attr, i, nullptr);
        out += value != nullptr ? value : "";
    }
    return out;
}

std::string FindCupsd() {
    const std::string path = FindInPath("cupsd");
    // The system folder is often missing from an ordinary user's PATH, so it is tried when the
    // search finds nothing. The result stays empty when that file cannot be executed either.
    return !path.empty() || access("/usr/sbin/cupsd", X_OK) != 0 ? path : "/usr/sbin/cupsd";
}

}  // namespace

PrivateCupsd::PrivateCupsd(std::string dir, std::string serverBin, std::string dataDir)
    : dir_(std::move(dir)),
      serverBin_(std::move(serverBin)),
      dataDir_(dataDir.empty() ? "/usr/share/cups" : std::move(dataDir)) {}

PrivateCupsd::~PrivateCupsd() {
    Stop();
}

bool PrivateCupsd::Start(std::string* problem) {
    // A restart keeps the port: queue and job URIs stay valid. A first start takes another free
    // port when a process of a test running alongside took the one it was given.
    const bool firstStart = port_ == 0;
    for (int attempt = 0;; ++attempt) {
        if (firstStart) {
            port_ = FreePort();
        }
        bool portTaken = false;
        if (StartOnce(problem, &portTaken)) {
            return true;
        }
        // Another try helps only against a taken port, and only while no URI depends on the
        // number. A restart therefore gives up at once, and a first start after attempt 4, its
        // fifth port.
        if (!portTaken || !firstStart || attempt == 4) {
            return false;
        }
    }
}

bool PrivateCupsd::StartOnce(std::string* problem, bool* portTaken) {
    const std::string cupsd = FindCupsd();
    if (cupsd.empty()) {
        *problem = "cupsd is required by these tests (scripts/install-deps)";
        return false;
    }
    const std::string root = dir_ + "/serverroot";
    tempDir_ = dir_ + "/spool/tmp";
    for (const std::string& folder : {root, tempDir_, dir_ + "/cache", dir_ + "/log",
                                      dir_ + "/state", dir_ + "/client", dir_ + "/home"}) {
        fs::create_directories(folder);
    }
    // The folders have to exist by now, because OpenToAll skips a path it cannot stat. It opens
    // dir_ and its parents, not the folders below.
    OpenToAll(dir_);
    // Written again on each try, because the port is part of the text and may have changed.
    WriteFile(root + "/cupsd.conf",
              "Listen 127.0.0.1:" + std::to_string(port_) +
                  "\nLogLevel debug\nBrowsing No\nDefaultPolicy open\n"
                  "<Policy open>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                  "</Policy>\n<Location />\n  Order allow,deny\n  Allow all\n"
                  "</Location>\n");
    // Without a ServerBin line the daemon uses its built-in folder. FileDevice lets queues print
    // to file: URIs, which AddQueue depends on.
    WriteFile(root + "/cups-files.conf",
              "ServerRoot " + root + (serverBin_.empty() ? "" : "\nServerBin " + serverBin_) +
                  "\nDataDir " + dataDir_ + "\nRequestRoot " + dir_ + "/spool" + "\nTempDir " +
                  tempDir_ + "\nCacheDir " + dir_ + "/cache" + "\nStateDir " + dir_ + "/state" +
                  "\nAccessLog " + dir_ + "/log/access_log\nErrorLog " + dir_ +
                  "/log/error_log\nPageLog " + dir_ + "/log/page_log\nPrintcap " + dir_ +
                  "/printcap\nFileDevice Yes\n");
    WriteFile(dir_ + "/client/client.conf", "ServerName " + server() + "\n");

    const std::string logPath = dir_ + "/log/cupsd.out";
    // Nothing is allocated after fork: other threads may hold the allocator's lock.
    const std::string conf = root + "/cupsd.conf";
    const std::string files = root + "/cups-files.conf";
    const std::string errorLog = dir_ + "/log/error_log";
    // The error log survives a restart. Its present size marks where the new daemon's lines begin:
    // with 4000 bytes now and 5200 later, only the last 1200 are searched, so an old line about
    // the same port does not count.
    const std::size_t logBefore = ReadFile(errorLog).size();
    pid_ = fork();
    if (pid_ < 0) {
        // A pid of -1 must not remain, since Stop would pass it to kill, where it means every
        // process the user may signal.
        pid_ = 0;
        *problem = "cannot fork";
        return false;
    }
    if (pid_ == 0) {
        setsid();
        int out = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (out >= 0 && in >= 0) {
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
        }
        // With -f the daemon stays in the foreground, so pid_ is the daemon itself and not a
        // parent that exits at once.
        execl(cupsd.c_str(), "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(),
              static_cast<char*>(nullptr));
        // _exit skips the exit handlers and stdio buffers inherited from the test. The loop below
        // then reaps the child and reports that it ended at once.
        _exit(127);
    }
    // The port answers either for this daemon or for another process that holds it: the log
    // tells which.
    const std::string listening = "Listening to " + server() + " ";
    // Counts only the sleeps, 400 of 50 ms each, so the real limit is somewhat more than 20
    // seconds.
    for (int waited = 0; waited < 20000; waited += 50) {
        int status = 0;
        // WNOHANG gives 0 while the child runs. Once it has been reaped its number may be used
        // again, so pid_ is cleared before anything can signal it.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            *problem = "cupsd ended at once: " + ReadFile(logPath) + ReadFile(errorLog);
            return false;
        }
        const std::string whole = ReadFile(errorLog);
        // A log that was rotated starts anew.
        const std::string log = whole.size() >= logBefore ? whole.substr(logBefore) : whole;
        if (log.find("Unable to open listen socket") != std::string::npos) {
            *portTaken = true;
            *problem = "cupsd cannot listen on " + server() + ": " + log;
            // Reaps this daemon before Start forks the next one, which overwrites pid_.
            Stop();
            return false;
        }
        if (log.find(listening) != std::string::npos && Accepts(port_)) {
            return true;
        }
        SleepMs(50);
    }
    *problem = "cupsd does not answer on " + server() + ": " + ReadFile(errorLog);
    // The child may still be running and pid_ still names it, so Stop or the destructor has to end
    // it.
    return false;
}

void PrivateCupsd::Stop() {
    // Makes a second Stop harmless; kill with pid 0 would signal the test's own process group.
    if (pid_ == 0) {
        return;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < 10000; waited += 20) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = 0;
            return;
        }
        SleepMs(20);
    }
    // SIGKILL cannot be caught or ignored, so the wait that follows may block.
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = 0;
}

std::string PrivateCupsd::PrinterUri(const std::string& queue) const {
    return "ipp://" + server() + "/printers/" + queue;
}

std::string PrivateCupsd::ErrorLog() const {
    return ReadFile(dir_ + "/log/error_log");
}

std::string PrivateCupsd::QueuePpd(const std::string& queue) const {
    return dir_ + "/serverroot/ppd/" + queue + ".ppd";
}

ProgramResult PrivateCupsd::Client(std::vector<std::string> argv) const {
    // argv must hold at least the program name, as the option goes right behind it: "lp -d q"
    // becomes "lp -h server -d q".
    argv.insert(argv.begin() + 1, {"-h", server()});
    RunOptions options;
    // The C locale keeps the tools' messages in English, which Print relies on when it searches
    // the reply of lp.
    options.env = {{"HOME", dir_ + "/home"},
                   {"CUPS_SERVERROOT", dir_ + "/client"},
                   {"CUPS_SERVER", server()},
                   {"CUPS_USER", std::nullopt},
                   {"LANG", "C"},
                   {"LC_ALL", "C"}};
    return RunProgram(argv, options);
}

bool PrivateCupsd::AddQueue(const std::string& name, const std::string& ppd,
                            const std::string& outputFile, std::string* problem) const {
    WriteFile(outputFile, "");
    // After -p, -E enables the queue and makes it accept jobs; placed before -p it would ask for
    // encryption instead.
    ProgramResult r =
        Client({"lpadmin", "-p", name, "-E", "-v", "file://" + outputFile, "-P", ppd});
    if (r.status != 0) {
        *problem = "lpadmin failed: " + r.err;
        return false;
    }
    return true;
}

bool PrivateCupsd::AddRawQueue(const std::string& name, const std::string& deviceUri,
                               std::string* problem) const {
    ProgramResult r = Client({"lpadmin", "-p", name, "-E", "-v", deviceUri});
    if (r.status != 0) {
        *problem = "lpadmin failed: " + r.err + r.out;
        return false;
    }
    return true;
}

int PrivateCupsd::Print(const std::string& queue, const std::vector<std::string>& options,
                        const std::string& file, std::string* problem) const {
    std::vector<std::string> argv = {"lp", "-d", queue};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(file);
    ProgramResult r = Client(argv);
    // "request id is <queue>-<id> (1 file(s))"
    const std::string marker = "request id is " + queue + "-";
    // The queue name is part of the marker, so digits and hyphens in it are not taken for the id:
    // for queue lab-2, "lab-2-17 (1 file(s))" gives 17, with atoi stopping at the space.
    const std::size_t at = r.out.find(marker);
    if (r.status != 0 || at == std::string::npos) {
        *problem = "lp failed: " + r.out + r.err;
        return 0;
    }
    return std::atoi(r.out.c_str() + at + marker.size());
}

JobState PrivateCupsd::GetJob(int jobId) const {
    JobState state;
    http_t* http =
        httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    // State 0 stands for no answer. It is not an IPP job state, so WaitForJob goes on polling
    // through a failed connection.
    if (http == nullptr) {
        return state;
    }
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://" + server() + "/jobs/" + std::to_string(jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
    // cupsDoRequest frees the request, so only the response is deleted here.
    ipp_t* response = cupsDoRequest(http, request, "/");
    if (response != nullptr) {
        if (ipp_attribute_t* attr = ippFindAttribute(response, "job-state", IPP_TAG_ENUM)) {
            state.state = ippGetInteger(attr, 0);
        }
        state.message =
            JoinValues(ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT));
        state.reasons =
            JoinValues(ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD));
        ippDelete(response);
    }
    httpClose(http);
    return state;
}

bool PrivateCupsd::WaitForJob(int jobId, const std::vector<int>& states, int limitMs,
                              JobState* state) const {
    // A limit of 120 ms gives three queries, after 0, 50 and 100 ms of sleeping; a limit of 0
    // gives none. After a timeout the caller still has the last state fetched.
    for (int waited = 0; waited < limitMs; waited += 50) {
        *state = GetJob(jobId);
        for (int wanted : states) {
            if (state->state == wanted) {
                return true;
            }
        }
        SleepMs(50);
    }
    return false;
}

bool PrivateCupsd::GetPrinter(const std::string& queue, int* state, bool* accepting) const {
    http_t* http =
        httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (http == nullptr) {
        return false;
    }
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    const std::string uri = PrinterUri(queue);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ipp_t* response = cupsDoRequest(http, request, "/");
    bool found = false;
    if (response != nullptr) {
        ipp_attribute_t* stateAttr = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
        ipp_attribute_t* acceptingAttr =
            ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
        // The outputs are set together or not at all, so they hold nothing new when the result is
        // false.
        if (stateAttr != nullptr && acceptingAttr != nullptr) {
            *state = ippGetInteger(stateAttr, 0);
            *accepting = ippGetBoolean(acceptingAttr, 0) != 0;
            found = true;
        }
        ippDelete(response);
    }
    httpClose(http);
    return found;
}

std::vector<std::pair<pid_t, std::string>> PrivateCupsd::Descendants() const {
    std::map<pid_t, std::pair<pid_t, std::string>> parents;  // pid -> (ppid, comm)
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process may end while it is read: then its file reads empty.
        const std::string text = ReadFile(entry.path() / "stat");
        // A command name may itself contain spaces and parentheses. Taking the first "(" and the
        // last ")" reads "42 (a) b) S 7" as the name "a) b".
        const std::size_t open = text.find('(');
        const std::size_t close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        // Skips the parenthesis and the space behind it, which leaves the state letter and then
        // the parent's pid.
        std::istringstream rest(text.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parents[std::atoi(name.c_str())] = {ppid, text.substr(open + 1, close - open - 1)};
    }
    std::vector<std::pair<pid_t, std::string>> out;
    for (const auto& [pid, info] : parents) {
        // Climbs from parent to parent until it meets the daemon, process 1 or a pid that was not
        // read. Starting at the parent keeps the daemon itself out of the list. While no daemon
        // runs pid_ is 0, which no pid in this loop equals, so the list is empty.
        for (pid_t up = info.first; up > 1;) {
            if (up == pid_) {
                out.emplace_back(pid, info.second);
                break;
            }
            auto it = parents.find(up);
            up = it == parents.end() ? 0 : it->second.first;
        }
    }
    return out;
}

}  // namespace qvtest
