// One job on its way to the printer: the shared job runner (settings file, rasterfilter, copies),
// and a pump that moves the filter's output to the printer's device and ends the filter at once
// when the job is cancelled.
#pragma once

#include <pappl/pappl.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "printer_app/app.h"
#include "spool_common/job_runner.h"

namespace qvapp {

class PrintJob {
  public:
    // Who makes the job's copies: PAPPL, sending every copy as a page of its own (images), or
    // the job runner's copy policy (raster documents and the documents the application renders).
    enum class Copies { ByPappl, ByPolicy };

    // Writes the settings file from the job's choices over the printer's defaults and starts
    // rasterfilter, or leaves that to StartFilter (a renderer may start first). Null with a
    // readable reason in error.
    static std::unique_ptr<PrintJob> Start(pappl_job_t* job, const pappl_pr_options_t& options,
                                           pappl_device_t* device, Copies copies,
                                           std::string& error, bool filterNow = true);
    // Starts rasterfilter and the pump behind it; 0, or 1 with a readable reason.
    int StartFilter(std::string& error);
    // A job still running is cancelled.
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    int BeginPage(unsigned width, unsigned height, qvspool::PagePixels pixels, std::string& error);
    int WriteLine(std::span<const std::uint8_t> line, std::string& error);
    // Ends the page; extraImpressions are added to the job's count (the copies the filter
    // prints beyond one).
    int EndPage(int extraImpressions, std::string& error);
    // Every page of a PPM stream (Ghostscript's), each counted with the copies the filter prints.
    qvspool::StreamEnd ReadPages(std::span<const int> fds, std::string& error);
    // After the last page: the pages kept for the copies, each sent one counted as one
    // impression less countedPages (the pages PAPPL has counted itself). 0, or 1 with the reason.
    int SendKept(int countedPages, std::string& error);
    // Ends the job; 0, or nonzero with a readable reason.
    int Finish(std::string& error);
    // Ends the filter now (the printer gets the padding and the job footer mid-page).
    void Cancel();

    // Another process of the job (Ghostscript) that a cancellation ends as well.
    void Watch(pid_t pid);
    void Unwatch(pid_t pid);

    const std::string& folder() const { return runner_.folder(); }
    unsigned paperWidth() const { return runner_.paperWidth(); }
    unsigned paperHeight() const { return runner_.paperHeight(); }
    int filterCopies() const { return runner_.plan().filterCopies; }
    int pagesIn() const { return runner_.pagesIn(); }
    // Lines given to the open page so far.
    unsigned linesWritten() const { return linesWritten_; }
    bool canceled() const { return papplJobIsCanceled(job_); }
    // The job ran past the application's time limit, or the server is stopping: the filter was
    // told to end it, and the job ends aborted.
    bool stoppedBySystem() const { return timedOut_ || serverStopping_; }
    bool stopped() const { return canceled() || stoppedBySystem(); }
    // The job-state-message of a job stopped by the system.
    std::string StopReason() const;

  private:
    PrintJob(pappl_job_t* job, pappl_device_t* device) : job_(job), device_(device) {}
    // Prepares the job runner on the job's setting changes, and with filterNow starts it.
    int Launch(const Model& model, std::vector<qvspool::SettingChange> changes, int copies,
               const std::string& holdKey, bool filterNow, std::string& error);
    void Pump();
    void StopPump();
    // Sends what PAPPL holds in its buffer on to the device; a device that did not take it all
    // fails the job.
    void FlushDevice();

    pappl_job_t* job_;
    pappl_device_t* device_;
    qvspool::JobRunner runner_;
    int readFd_ = -1;
    int writeFd_ = -1;  // the filter's output until it starts
    std::thread pump_;
    std::size_t deviceBytesBefore_ = 0;  // the device's count of bytes written when the pump began
    std::size_t deviceBytesGiven_ = 0;   // bytes the pump gave the device
    bool done_ = false;
    int maxSeconds_ = 0;
    unsigned linesWritten_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    std::atomic<bool> timedOut_ = false;
    std::atomic<bool> serverStopping_ = false;

    std::mutex lock_;             // guards the fields below, shared with the pump
    std::vector<pid_t> watched_;  // signalled on cancellation
    bool signalled_ = false;
    bool deviceFailed_ = false;
};

}  // namespace qvapp
