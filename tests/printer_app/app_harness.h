// A private quorvel-printer-app for the tests: its state in a scratch folder, listening on
// 127.0.0.1 and a free port; IPP requests to it through libcups and ipptool.
#pragma once

#include <cups/cups.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace qvapptest {

inline const std::string kApp = QV_APP_PROGRAM;
inline const std::string kPrintersRoot = QV_APP_PRINTERS_ROOT;
inline constexpr const char* kDriver = "quorvel_pw5100";

// A TCP port on 127.0.0.1 that nothing listens on now.
int FreePort();
// True once something accepts connections on 127.0.0.1:port, false after the timeout.
bool WaitForPort(int port, int timeoutMs);
// The full path of a program, checked to exist; empty (and a test failure) when it does not.
std::string RequireProgram(const std::string& name);

struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// One IPP request to uri, with a login ("user:password") when auth is not empty; the response, or
// null when there is none (cupsLastError() then tells why, IPP_STATUS_ERROR_NOT_AUTHENTICATED for
// a refused login).
IppPtr IppRequest(const std::string& uri, ipp_t* request, const std::string& auth = "");
IppPtr GetPrinterAttributes(const std::string& printerUri);

struct JobStatus {
    int state = 0;  // ipp_jstate_t
    std::string message;
    std::vector<std::string> reasons;
    int impressions = -1;
};
JobStatus GetJob(const std::string& printerUri, int jobId);
// Waits until the job is completed, canceled or aborted (or the timeout passes).
JobStatus WaitForJobEnd(const std::string& printerUri, int jobId, int timeoutMs);

// The strings of an attribute ("media-supported"), empty when it is missing.
std::vector<std::string> Strings(ipp_t* ipp, const char* name);
std::vector<int> Integers(ipp_t* ipp, const char* name);

class AppServer {
  public:
    explicit AppServer(const qvtest::TempDir& dir);
    ~AppServer();
    AppServer(const AppServer&) = delete;
    AppServer& operator=(const AppServer&) = delete;

    // Starts "server" (with more "-o" options) and waits for its port; false when it does not
    // come up. file: devices may write to the out folder; the web password is set.
    bool Start(const std::vector<std::string>& extraArgs = {});
    // Ends the server (SIGTERM) and waits for its end.
    void Stop();
    // Ends the server and the filters it runs at once (SIGKILL), as a crash would.
    void Kill();
    // Ends the server with SIGTERM; false (and the server killed) when it has not ended cleanly
    // within limitMs.
    bool StopWithin(int limitMs);
    // Ends the server with the "shutdown" sub-command; how the server ended, status -1 when it
    // was still running after limitMs (it is then stopped).
    qvtest::ProgramResult Shutdown(int limitMs);
    // A sub-command with the test's environment.
    qvtest::ProgramResult Run(const std::vector<std::string>& args) const;

    int port() const { return port_; }
    std::string PrinterUri(const std::string& printer) const;
    const std::string& outFolder() const { return out_; }
    const std::string& stateFolder() const { return state_; }
    // Start() pins the server to 127.0.0.1; false leaves the address to the server's default.
    bool pinLoopback = true;
    // The printers root the server and its sub-commands read the models from.
    std::string printersRoot = kPrintersRoot;
    // The administrator's login: the web password the server was started with.
    std::string AdminAuth() const;
    std::string Log() const;
    pid_t pid() const { return server_ ? server_->pid() : -1; }

  private:
    qvtest::RunOptions Options() const;

    const qvtest::TempDir& dir_;
    std::string state_;
    std::string out_;
    int port_;
    std::string password_;
    std::string passwordFile_;
    std::unique_ptr<qvtest::ChildProcess> server_;
};

// The file a folder device wrote for the newest job of this title, "job<id>-<title>.prn"; a path
// that does not exist when there is none.
std::string JobOutput(const std::string& folder, const std::string& title);

struct WebResponse {
    int status = 0;  // http_status_t; 0 when there was no answer
    std::string body;
};
// A page of the web interface; with a form body, posted; with a login ("user:password") when auth
// is not empty.
WebResponse WebPage(int port, const std::string& path, const std::string& form = "",
                    const std::string& auth = "");
// The body of WebPage, empty unless the status is 200.
std::string WebRequest(int port, const std::string& path, const std::string& form = "",
                       const std::string& auth = "");

// Runs ipptool with a test file of this text; -f file when file is not empty.
qvtest::ProgramResult RunIpptool(const qvtest::TempDir& dir, const std::string& uri,
                                 const std::string& test, const std::string& file);
// The job-id that an ipptool run printed with -v; 0 when none.
int JobIdFromIpptool(const std::string& output);
// A Print-Job with ipptool as user alice: the job's title and format, job attribute lines
// ("  ATTR keyword sides one-sided") and the document; the job's id, 0 (and a failure) on refusal.
int SubmitWithIpptool(const qvtest::TempDir& dir, const std::string& uri, const std::string& title,
                      const std::string& format, const std::string& jobAttributes,
                      const std::string& file);

struct SendResult {
    int status = -1;  // ipp_status_t of the response, -1 when there was none
    int jobId = 0;
};
// A Print-Job of these bytes as user alice; no document-format when format is empty, held when
// holdUntil is not empty. Every read waits at most timeoutMs.
SendResult PrintBytes(const std::string& printerUri, const std::string& format,
                      const std::string& bytes, const std::string& title, int timeoutMs = 30000,
                      const std::string& holdUntil = "");
// Cancel-Job as user alice; the response's status, -1 when there was none.
int CancelJob(const std::string& printerUri, int jobId);
// True when the server answers a Get-Printer-Attributes for the printer.
bool Answers(const std::string& printerUri);

// Processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid);

// A Print-Job through libcups as user alice: the job's name, job attributes added by
// jobAttributes (may be empty) and the document; the response, null when there is none.
IppPtr PrintFile(const std::string& printerUri, const std::string& jobName,
                 const std::function<void(ipp_t*)>& jobAttributes, const std::string& format,
                 const std::string& file);

}  // namespace qvapptest
