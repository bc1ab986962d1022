/*
 * Runs a printer application as a child process for tests and talks to it as its clients would.
 * AppServer builds the server's options around a scratch folder, starts the child and waits until
 * its port takes a connection. Its ways of ending the server differ in the signal, the time limit
 * and how the end is judged, and each clears server_, so Start can be called again on the same
 * state. The request functions take a printer URI or a port and open a connection of their own. A
 * job usually goes from a Print-Job through WaitForJobEnd to JobOutput, which finds the printed
 * file.
 */
#include "tests/printer_app/app_harness.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/support/files.h"

namespace qvapptest {

// Binding to port 0 lets the kernel choose an unused port, and getsockname tells which one it
// chose. The socket is closed before the return, so nothing holds the port until the server binds
// it. A failure of either call gives 0.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(fd);
    return port;
}

// Tries a connection about every 100 ms and closes it at once. Each try has a new socket, because
// the state of one whose connect failed is unspecified. A timeout of 0 gives false without a try.
bool WaitForPort(int port, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        const bool up = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        close(fd);
        if (up) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A missing program is a non-fatal failure, because a function that returns a value cannot use
// ASSERT; the test goes on with an empty path.
std::string RequireProgram(const std::string& name) {
    const std::string path = qvtest::FindInPath(name);
    EXPECT_FALSE(path.empty()) << name << " is required by these tests (scripts/install-deps)";
    return path;
}

namespace {

// Never asks anyone for a password: a refused login is the answer.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) {
    return nullptr;
}

void SetLogin(http_t* http, const std::string& auth) {
    if (auth.empty()) {
        return;
    }
    // Base64 makes 4 characters of 3 bytes, so this holds a login of up to 765 bytes: 255 groups
    // are 1020 characters, then the final null.
    char encoded[1024];
    httpEncode64_2(encoded, sizeof(encoded), auth.data(), static_cast<int>(auth.size()));
    httpSetAuthString(http, "Basic", encoded);
}

}  // namespace

// Takes over the request: cupsDoRequest frees it whether or not it succeeds, so callers must not
// touch it afterwards. An IPP error is still a response, so a non-null result does not mean
// success and the status code has to be checked.
IppPtr IppRequest(const std::string& uri, ipp_t* request, const std::string& auth) {
    // Replaces the prompt of libcups, which would wait at the terminal after a refused login.
    // libcups keeps the callback per thread, hence the call at each request.
    cupsSetPasswordCB2(NoPassword, nullptr);
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof(scheme), user, sizeof(user),
                    host, sizeof(host), &port, resource, sizeof(resource));
    http_t* http =
        httpConnect2(host, port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    if (http == nullptr) {
        // Without a connection cupsDoRequest is not reached, so the request has to be freed here.
        ippDelete(request);
        return nullptr;
    }
    SetLogin(http, auth);
    IppPtr response(cupsDoRequest(http, request, resource));
    httpClose(http);
    return response;
}

IppPtr GetPrinterAttributes(const std::string& printerUri) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri.c_str());
    // IPP leaves media-col-database out of "all", so it is named as well. A second name narrows
    // what "all" brings, so a test of vendor attributes needs a request with "all" alone.
    static const char* const kAll[] = {"all", "media-col-database"};
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                  kAll);
    return IppRequest(printerUri, request);
}

// Without a response the default status comes back: state 0 and impressions -1. An error response
// has no job-state, which libcups also reads as 0, so neither case looks like an ended job.
JobStatus GetJob(const std::string& printerUri, int jobId) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    IppPtr response = IppRequest(printerUri, request);
    JobStatus status;
    if (!response) {
        return status;
    }
    status.state = ippGetInteger(ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM), 0);
    if (const char* message = ippGetString(
            ippFindAttribute(response.get(), "job-state-message", IPP_TAG_TEXT), 0, nullptr)) {
        status.message = message;
    }
    status.reasons = Strings(response.get(), "job-state-reasons");
    // Read apart from the other values so that a missing count stays -1 and can be told from a job
    // that printed 0 pages.
    if (ipp_attribute_t* attr =
            ippFindAttribute(response.get(), "job-impressions-completed", IPP_TAG_INTEGER)) {
        status.impressions = ippGetInteger(attr, 0);
    }
    return status;
}

// Asks at least once, even with a timeout of 0. After the timeout the last status seen is
// returned, so callers must check the state themselves.
JobStatus WaitForJobEnd(const std::string& printerUri, int jobId, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    JobStatus status;
    do {
        status = GetJob(printerUri, jobId);
        // The IPP job states are ordered: canceled, aborted and completed are 7, 8 and 9, and the
        // states of a job that can still go on (pending, held, processing, stopped) are 3 to 6.
        if (status.state >= IPP_JSTATE_CANCELED) {
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return status;
}

std::vector<std::string> Strings(ipp_t* ipp, const char* name) {
    std::vector<std::string> values;
    ipp_attribute_t* attr = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    for (int i = 0; attr != nullptr && i < ippGetCount(attr); ++i) {
        const char* value = ippGetString(attr, i, nullptr);
        // A value that is not a string becomes an empty one, so the result has as many entries as
        // the attribute has values.
        values.emplace_back(value != nullptr ? value : "");
    }
    return values;
}

std::vector<int> Integers(ipp_t* ipp, const char* name) {
    std::vector<int> values;
    ipp_attribute_t* attr = ippFindAttribute(ipp, name, IPP_TAG_ZERO);
    for (int i = 0; attr != nullptr && i < ippGetCount(attr); ++i) {
        values.push_back(ippGetInteger(attr, i));
    }
    return values;
}

// The port is chosen once and kept, so the printer URIs stay valid over a Stop and a new Start.
// The password is built from the process id and the port, for example "pw-4242-50123", and must be
// assigned after port_ is set. The out folder is made here because a file: device will write into
// it.
AppServer::AppServer(const qvtest::TempDir& dir)
    : dir_(dir), state_(dir.File("state")), out_(dir.File("out")), port_(FreePort()) {
    std::filesystem::create_directories(out_);
    password_ = "pw-" + std::to_string(getpid()) + "-" + std::to_string(port_);
    passwordFile_ = dir.WriteFile("admin-password", password_ + "\n");
}

std::string AppServer::AdminAuth() const {
    return std::string("web-admin:") + password_;
}

// Goes through Stop, so a server that crashed during a test or ends badly still fails that test.
// After any of the ending methods server_ is null and nothing happens here.
AppServer::~AppServer() {
    if (server_) {
        Stop();
    }
}

// The server and its sub-commands get the same two folders, so "add" or "shutdown" acts on this
// private server's state. printersRoot is read at each call: a change takes effect at the next
// Start or Run.
qvtest::RunOptions AppServer::Options() const {
    qvtest::RunOptions options;
    options.env = {{"QUORVEL_PRINTER_APP_DIR", state_}, {"QUORVEL_PRINTERS_ROOT", printersRoot}};
    return options;
}

// A running server must be ended first, since the new child is started before server_ lets go of
// the old one and both would want port_. When the port does not open within 10 seconds server_
// stays set, so the destructor still ends the child.
bool AppServer::Start(const std::vector<std::string>& extraArgs) {
    qvtest::RunOptions options = Options();
    options.stdoutPath = dir_.File("server.out");
    options.stderrPath = dir_.File("server.err");
    std::vector<std::string> argv{kApp, "server",
                                  "-o", "server-port=" + std::to_string(port_),
                                  "-o", "log-level=debug",
                                  "-o", "log-file=" + dir_.File("app.log"),
                                  "-o", "file-device-folder=" + out_,
                                  "-o", "admin-password-file=" + passwordFile_};
    if (pinLoopback) {
        argv.insert(argv.end(), {"-o", "listen-hostname=127.0.0.1"});
    }
    for (const std::string& arg : extraArgs) {
        argv.insert(argv.end(), {"-o", arg});
    }
    server_ = std::make_unique<qvtest::ChildProcess>(argv, options);
    return WaitForPort(port_, 10000);
}

void AppServer::Stop() {
    if (!server_) {
        return;
    }
    // SIGTERM ends PAPPL's server at once; its "shutdown" sub-command lets it linger for about
    // half a minute.
    kill(server_->pid(), SIGTERM);
    // Wait collects the child and tells how it ended; the process object may go only after that. A
    // signal or a status other than 0 fails the test, with the server's error output in the
    // message.
    const qvtest::ProgramResult end = server_->Wait();
    server_.reset();
    EXPECT_TRUE(end.exited && end.status == 0)
        << "the server ended with status " << end.status << ", signal " << end.signal << "\n"
        << qvtest::ReadFile(dir_.File("server.err"));
}

void AppServer::Kill() {
    if (!server_) {
        return;
    }
    // The children are listed while the server lives: once it is dead they get another parent, and
    // a search by its process id would find none of them.
    const std::vector<pid_t> filters = ChildrenOf(server_->pid());
    kill(server_->pid(), SIGKILL);
    server_->Wait();
    server_.reset();
    for (const pid_t filter : filters) {
        kill(filter, SIGKILL);
    }
}

namespace {

// A child that has exited and waits to be collected (or one that is gone).
bool HasEnded(pid_t pid) {
    const std::string stat = qvtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The state letter stands two characters after the last ")": in "812 (gs) Z 800" that is the
    // Z. The search runs from the end because the command name may itself hold a ")". A process
    // that is gone gives no text and counts as ended.
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

}  // namespace

bool AppServer::StopWithin(int limitMs) {
    if (!server_) {
        return false;
    }
    kill(server_->pid(), SIGTERM);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // Wait takes no limit, so the end is watched through /proc. A child that has exited stays
    // there as a zombie until Wait collects it, so its process id cannot pass to another process
    // meanwhile.
    while (!HasEnded(server_->pid()) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const bool ended = HasEnded(server_->pid());
    // A server still running is killed when its process object goes.
    const qvtest::ProgramResult result = ended ? server_->Wait() : qvtest::ProgramResult{};
    server_.reset();
    return ended && result.exited && result.status == 0;
}

qvtest::ProgramResult AppServer::Shutdown(int limitMs) {
    qvtest::ProgramResult result;
    if (!server_) {
        return result;
    }
    const qvtest::ProgramResult request = Run({"shutdown"});
    EXPECT_EQ(request.status, 0) << request.err;
    // PAPPL 1.3 looks at a requested shutdown only when its main loop wakes, about every half
    // minute; a SIGHUP (to PAPPL: reopen the log) wakes it at once.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!HasEnded(server_->pid()) && std::chrono::steady_clock::now() < end) {
        kill(server_->pid(), SIGHUP);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Past the limit the server is ended by Stop, which makes its own check of the end, while the
    // untouched default result tells the caller that "shutdown" did not work in time.
    if (!HasEnded(server_->pid())) {
        Stop();
        return result;
    }
    result = server_->Wait();
    server_.reset();
    return result;
}

qvtest::ProgramResult AppServer::Run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{kApp};
    argv.insert(argv.end(), args.begin(), args.end());
    qvtest::RunOptions options = Options();
    // Sanitizer builds: some of PAPPL's sub-commands leave their connection to the end of the
    // process, and the program suppresses leaks through libpappl. The fast unwinder stops inside
    // libcups (no frame pointers) and so never reaches the libpappl frame; the slow one does.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Added to what the caller's environment holds: "detect_leaks=1" becomes
    // "detect_leaks=1:fast_unwind_on_malloc=0". With nothing set the value starts with the colon,
    // an empty entry.
    options.env.emplace_back("ASAN_OPTIONS",
                             std::string(asan != nullptr ? asan : "") + ":fast_unwind_on_malloc=0");
    return qvtest::RunProgram(argv, options);
}

std::string AppServer::PrinterUri(const std::string& printer) const {
    return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/" + printer;
}

std::string JobOutput(const std::string& folder, const std::string& title) {
    const std::string suffix = "-" + title + ".prn";
    // Job ids start at 1, so job0 names a file no job writes; it is the answer when nothing
    // matches or the folder cannot be read.
    std::string newest = folder + "/job0" + suffix;
    long newestId = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with("job") || !name.ends_with(suffix) ||
            name.size() <= 3 + suffix.size()) {
            continue;
        }
        // What stands between "job" and the suffix must be a plain number. For the title
        // "pwg-job", "job12-pwg-job.prn" gives "12". For the title "job", "job3-x-job.prn" gives
        // "3-x" and is passed over as another title. At most 9 digits are taken, which fit in a
        // long. Ids are compared as numbers, so 10 is newer than 9.
        const std::string digits = name.substr(3, name.size() - 3 - suffix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) {
            continue;
        }
        if (const long id = std::stol(digits); id > newestId) {
            newestId = id;
            newest = entry.path().string();
        }
    }
    return newest;
}

std::string AppServer::Log() const {
    return qvtest::ReadFile(dir_.File("app.log"));
}

WebResponse WebPage(int port, const std::string& path, const std::string& form,
                    const std::string& auth) {
    http_t* http =
        httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    if (http == nullptr) {
        return {};
    }
    // Must come before the fields are set, as it empties them.
    httpClearFields(http);
    SetLogin(http, auth);
    if (!auth.empty()) {
        // httpGet and httpPost send the fields as they stand, so the login put on the connection
        // has to be copied into the header by hand.
        httpSetField(http, HTTP_FIELD_AUTHORIZATION, httpGetAuthString(http));
    }
    bool sent = false;
    if (form.empty()) {
        sent = httpGet(http, path.c_str()) == 0;
    } else {
        httpSetField(http, HTTP_FIELD_CONTENT_TYPE, "application/x-www-form-urlencoded");
        // The length goes out with the headers that httpPost sends, so it has to be known before
        // the body is written.
        httpSetLength(http, form.size());
        sent = httpPost(http, path.c_str()) == 0 &&
               httpWrite2(http, form.data(), form.size()) == static_cast<ssize_t>(form.size());
    }
    WebResponse response;
    http_status_t status = HTTP_STATUS_CONTINUE;
    // httpUpdate reports CONTINUE while the answer's headers are still arriving; the loop ends
    // with the final status or an error. An error leaves the status of the response at 0.
    while (sent && (status = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
    }
    if (sent && status != HTTP_STATUS_ERROR) {
        response.status = status;
        char buffer[8192];
        ssize_t n;
        while ((n = httpRead2(http, buffer, sizeof(buffer))) > 0) {
            response.body.append(buffer, static_cast<std::size_t>(n));
        }
    }
    httpClose(http);
    return response;
}

std::string WebRequest(int port, const std::string& path, const std::string& form,
                       const std::string& auth) {
    WebResponse response = WebPage(port, path, form, auth);
    return response.status == HTTP_STATUS_OK ? response.body : std::string();
}

// The -v output matters: JobIdFromIpptool reads the job's id from it. A later call with the same
// folder writes request.test anew.
qvtest::ProgramResult RunIpptool(const qvtest::TempDir& dir, const std::string& uri,
                                 const std::string& test, const std::string& file) {
    const std::string path = dir.WriteFile("request.test", test);
    std::vector<std::string> argv{RequireProgram("ipptool"), "-t", "-v"};
    if (!file.empty()) {
        argv.insert(argv.end(), {"-f", file});
    }
    argv.insert(argv.end(), {uri, path});
    return qvtest::RunProgram(argv);
}

int JobIdFromIpptool(const std::string& output) {
    static const std::regex kJobId(R"(job-id \(integer\) = (\d+))");
    std::smatch match;
    return std::regex_search(output, match, kJobId) ? std::stoi(match[1]) : 0;
}

// ipptool puts its URI argument in place of $uri and the -f file in place of $filename. Title,
// format and jobAttributes are pasted in as text, so a title must not hold a double quote, and
// jobAttributes must be complete ATTR lines. They land after the job group's GROUP line.
int SubmitWithIpptool(const qvtest::TempDir& dir, const std::string& uri, const std::string& title,
                      const std::string& format, const std::string& jobAttributes,
                      const std::string& file) {
    const std::string test = R"({
  NAME "Print-Job"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name alice
  ATTR name job-name ")" + title +
                             R"("
  ATTR mimeMediaType document-format )" +
                             format + R"(
  GROUP job-attributes-tag
)" + jobAttributes + R"(
  FILE $filename
  STATUS successful-ok
  EXPECT job-id
})";
    const qvtest::ProgramResult r = RunIpptool(dir, uri, test, file);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const int jobId = JobIdFromIpptool(r.out);
    EXPECT_NE(jobId, 0) << r.out;
    return jobId;
}

SendResult PrintBytes(const std::string& printerUri, const std::string& format,
                      const std::string& bytes, const std::string& title, int timeoutMs,
                      const std::string& holdUntil) {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    httpSeparateURI(HTTP_URI_CODING_ALL, printerUri.c_str(), scheme, sizeof(scheme), user,
                    sizeof(user), host, sizeof(host), &port, resource, sizeof(resource));
    SendResult result;
    http_t* http =
        httpConnect2(host, port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, timeoutMs, nullptr);
    if (http == nullptr) {
        return result;
    }
    // libcups takes this timeout in seconds: 30000 ms become 30.0.
    httpSetTimeout(http, timeoutMs / 1000.0, nullptr, nullptr);
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 "alice");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
    if (!format.empty()) {
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                     format.c_str());
    }
    // Belongs to the job group and so is added after the operation attributes: libcups writes the
    // groups in the order they were added.
    if (!holdUntil.empty()) {
        ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr,
                     holdUntil.c_str());
    }
    // libcups sends the document from a descriptor, and reads a refusal that comes before the
    // document is read.
    const int fd = memfd_create("document", 0);
    // The descriptor is set back to its start, since writing left it at the end and libcups would
    // find nothing to send. On this failure the request is freed here; otherwise cupsDoIORequest
    // frees it.
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        ADD_FAILURE() << "no document in memory";
        ippDelete(request);
    } else if (ipp_t* response = cupsDoIORequest(http, request, resource, fd, -1)) {
        result.status = ippGetStatusCode(response);
        result.jobId = ippGetInteger(ippFindAttribute(response, "job-id", IPP_TAG_INTEGER), 0);
        ippDelete(response);
    }
    if (fd >= 0) {
        close(fd);
    }
    httpClose(http);
    return result;
}

// Cancels under the same user name the submitting functions use. Success is IPP_STATUS_OK, which
// is 0, so "no response" needs the separate value -1.
int CancelJob(const std::string& printerUri, int jobId) {
    ipp_t* request = ippNewRequest(IPP_OP_CANCEL_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri.c_str());
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 "alice");
    IppPtr response = IppRequest(printerUri, request);
    return response ? ippGetStatusCode(response.get()) : -1;
}

bool Answers(const std::string& printerUri) {
    IppPtr response = GetPrinterAttributes(printerUri);
    return response && ippGetStatusCode(response.get()) == IPP_STATUS_OK;
}

// Finds direct children, not their children in turn. A process that ends during the scan leaves no
// stat text and is skipped.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // "pid (comm) state ppid ...": the command may hold blanks and parentheses.
        const std::string stat = qvtest::ReadFile(entry.path().string() + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        // Starts past ") ", so the state and the parent are the next two words: "812 (gs) S 800"
        // gives S and 800.
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid) {
            children.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return children;
}

IppPtr PrintFile(const std::string& printerUri, const std::string& jobName,
                 const std::function<void(ipp_t*)>& jobAttributes, const std::string& format,
                 const std::string& file) {
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 printerUri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 "alice");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, jobName.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 format.c_str());
    // Called after the operation attributes are in, so that job attributes form a later group. The
    // callback may add to the request but must not free it, as cupsDoFileRequest does that.
    if (jobAttributes) {
        jobAttributes(request);
    }
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    httpSeparateURI(HTTP_URI_CODING_ALL, printerUri.c_str(), scheme, sizeof(scheme), user,
                    sizeof(user), host, sizeof(host), &port, resource, sizeof(resource));
    http_t* http =
        httpConnect2(host, port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    if (http == nullptr) {
        ippDelete(request);
        return nullptr;
    }
    IppPtr response(cupsDoFileRequest(http, request, resource, file.c_str()));
    httpClose(http);
    return response;
}

}  // namespace qvapptest
