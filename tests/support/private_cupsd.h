// A cupsd of the test's own: 127.0.0.1 on a free port, every folder below the test's folder,
// started in its own session so that the test ends exactly the processes it started.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"

namespace qvtest {

struct JobState {
    int state = 0;        // IPP job-state: 3 pending ... 9 completed
    std::string message;  // job-printer-state-message
    std::string reasons;  // job-state-reasons, comma-separated
};

class PrivateCupsd {
  public:
    // Everything of the daemon goes below dir, which is made and opened to every user (CUPS runs
    // filters and backends as lp). serverBin: a ServerBin with the driver's filter; empty for the
    // system's. dataDir: a DataDir (MIME types, banners, model/ for lpinfo -m); empty for the
    // system's.
    explicit PrivateCupsd(std::string dir, std::string serverBin = "", std::string dataDir = "");
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    // Starts the daemon and waits until it answers; false with the reason. After Stop it starts
    // again on the same port, with its queues and jobs.
    bool Start(std::string* problem);
    // Ends the daemon: SIGTERM, SIGKILL when it has not ended within ten seconds.
    void Stop();

    int port() const { return port_; }
    pid_t pid() const { return pid_; }
    // The value for CUPS_SERVER and -h.
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string PrinterUri(const std::string& queue) const;
    const std::string& tempDir() const { return tempDir_; }
    std::string ErrorLog() const;
    // The PPD the daemon keeps for the queue.
    std::string QueuePpd(const std::string& queue) const;

    // Runs a CUPS client (lp, lpadmin, cancel, lpstat) against this daemon only: "-h server" is
    // added after the program name, and the client reads no user or system configuration.
    ProgramResult Client(std::vector<std::string> argv) const;
    // Adds an enabled queue with the PPD that prints into the file; the file is made first.
    bool AddQueue(const std::string& name, const std::string& ppd, const std::string& outputFile,
                  std::string* problem) const;
    // Adds an enabled raw queue that sends to the device URI.
    bool AddRawQueue(const std::string& name, const std::string& deviceUri,
                     std::string* problem) const;
    // Submits a job with lp; its id, or 0 with the reason.
    int Print(const std::string& queue, const std::vector<std::string>& options,
              const std::string& file, std::string* problem) const;

    JobState GetJob(int jobId) const;
    // Polls until the job is in one of the states; false after limitMs.
    bool WaitForJob(int jobId, const std::vector<int>& states, int limitMs, JobState* state) const;
    // Attributes of the printer: printer-state (3 idle, 4 processing, 5 stopped) and whether it
    // accepts jobs.
    bool GetPrinter(const std::string& queue, int* state, bool* accepting) const;

    // Processes below the daemon, with their command names.
    std::vector<std::pair<pid_t, std::string>> Descendants() const;

  private:
    // One try on port_; portTaken tells that another process holds the port.
    bool StartOnce(std::string* problem, bool* portTaken);

    std::string dir_;
    std::string serverBin_;
    std::string dataDir_;
    std::string tempDir_;
    int port_ = 0;
    pid_t pid_ = 0;
};

}  // namespace qvtest
