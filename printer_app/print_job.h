// One job on its way to the printer: the job's settings file, rasterfilter fed through the shared
// raster feed, and a pump that moves the filter's output to the printer's device and ends the
// filter at once when the job is cancelled.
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
#include "spool_common/raster_feed.h"

namespace qvapp {

class PrintJob {
  public:
    // Who makes the job's copies: PAPPL, sending every copy as a page of its own (images);
    // the filter alone (pages that come one by one); or the driver's copy policy, which may ask
    // the caller to send the pages again (documents the application renders itself).
    enum class Copies { ByPappl, ByFilter, ByPolicy };

    // Writes the settings file from the job's choices over the printer's defaults and starts
    // rasterfilter. Null with a readable reason in error.
    static std::unique_ptr<PrintJob> Start(pappl_job_t* job, const pappl_pr_options_t& options,
                                           pappl_device_t* device, Copies copies,
                                           std::string& error);
    // A job still running is cancelled.
    ~PrintJob();
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    int BeginPage(unsigned width, unsigned height, qvspool::PagePixels pixels, std::string& error);
    int WriteLine(std::span<const std::uint8_t> line, std::string& error);
    // Ends the page; extraImpressions are added to the job's count (the copies the filter
    // prints beyond one).
    int EndPage(int extraImpressions, std::string& error);
    // Ends the job; 0, or nonzero with a readable reason.
    int Finish(std::string& error);
    // Ends the filter now (the printer gets the padding and the job footer mid-page).
    void Cancel();

    // Another process of the job (Ghostscript) that a cancellation ends as well.
    void Watch(pid_t pid);
    void Unwatch(pid_t pid);

    const std::string& folder() const { return feed_.jobFolder(); }
    unsigned paperWidth() const { return paperWidth_; }
    unsigned paperHeight() const { return paperHeight_; }
    int filterCopies() const { return filterCopies_; }
    // Lines given to the open page so far.
    unsigned linesWritten() const { return linesWritten_; }
    // With Copies::ByPolicy: the caller sends the pages in qvspool::PlanCopies' order for these.
    bool sendAgain() const { return sendAgain_; }
    int copies() const { return copies_; }
    bool collate() const { return collate_; }
    bool duplex() const { return duplex_; }
    // White pages of the document are left out before the order is made (the filter's
    // blank-page skip is off, so that the white fillers stay).
    bool dropWhite() const { return dropWhite_; }
    bool canceled() const { return papplJobIsCanceled(job_); }
    // The job ran past the application's time limit, or the server is stopping: the filter was
    // told to end it, and the job ends aborted.
    bool stoppedBySystem() const { return timedOut_ || serverStopping_; }
    bool stopped() const { return canceled() || stoppedBySystem(); }
    // The job-state-message of a job stopped by the system.
    std::string StopReason() const;

  private:
    PrintJob(pappl_job_t* job, pappl_device_t* device) : job_(job), device_(device) {}
    void Pump();
    void StopPump();

    pappl_job_t* job_;
    pappl_device_t* device_;
    qvspool::RasterFeed feed_;
    int readFd_ = -1;
    std::thread pump_;
    bool done_ = false;
    unsigned paperWidth_ = 0;
    unsigned paperHeight_ = 0;
    int filterCopies_ = 1;
    int maxSeconds_ = 0;
    unsigned linesWritten_ = 0;
    std::chrono::steady_clock::time_point deadline_;
    std::atomic<bool> timedOut_ = false;
    std::atomic<bool> serverStopping_ = false;
    bool sendAgain_ = false;
    int copies_ = 1;
    bool collate_ = false;
    bool duplex_ = false;
    bool dropWhite_ = false;

    std::mutex lock_;             // guards the fields below, shared with the pump
    std::vector<pid_t> watched_;  // signalled on cancellation
    bool signalled_ = false;
    bool deviceFailed_ = false;
};

}  // namespace qvapp
