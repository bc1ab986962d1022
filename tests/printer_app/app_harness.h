// A private quorvel-printer-app for the tests: its state in a scratch folder, listening on
// 127.0.0.1 and a free port; IPP requests to it through libcups and ipptool.
#pragma once

#include <cups/cups.h>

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

// One IPP request to uri; the response, or null when there is none.
IppPtr IppRequest(const std::string& uri, ipp_t* request);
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

    // Starts "server" and waits for its port; false when it does not come up.
    bool Start();
    // Ends the server (SIGTERM) and waits for its end.
    void Stop();
    // Ends the server with the "shutdown" sub-command; how the server ended, status -1 when it
    // was still running after limitMs (it is then stopped).
    qvtest::ProgramResult Shutdown(int limitMs);
    // A sub-command with the test's environment.
    qvtest::ProgramResult Run(const std::vector<std::string>& args) const;

    int port() const { return port_; }
    std::string PrinterUri(const std::string& printer) const;
    const std::string& outFolder() const { return out_; }
    std::string Log() const;
    pid_t pid() const { return server_ ? server_->pid() : -1; }

  private:
    qvtest::RunOptions Options() const;

    const qvtest::TempDir& dir_;
    std::string state_;
    std::string out_;
    int port_;
    std::unique_ptr<qvtest::ChildProcess> server_;
};

// A page of the web interface; with a form body, posted. The response body, empty on failure.
std::string WebRequest(int port, const std::string& path, const std::string& form = "");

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

// Processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid);

}  // namespace qvapptest
