// One print job from whatever front end: the job's settings file, rasterfilter in a private job
// folder, and the copies policy. Pages reach it line by line (raster from a spooler) or as a
// stream of PPM pages (Ghostscript); the front ends only adapt their input to it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "spool_common/job_settings_file.h"
#include "spool_common/model_data.h"
#include "spool_common/page_spool.h"
#include "spool_common/raster_feed.h"

namespace qvspool {

struct RunRequest {
    std::vector<SettingChange> changes;  // the job's settings over the stored ones
    // Copies of the document; 0 takes the job's Copies setting. 1 where the caller sends every
    // copy as pages of its own.
    int copies = 0;
    std::optional<bool> collate;  // unset: the job's Collate setting
    std::string title;
    std::string owner;
    std::string holdKey;  // empty: the job is not held
    int outputFd = -1;    // the printer job goes here; the caller keeps it open
};

// What the copies policy makes of a request.
struct JobPlan {
    std::vector<SettingChange> changes;  // as the settings file gets them
    const PaperSize* paper = nullptr;
    int copies = 1;
    bool collate = false;
    bool duplex = false;
    int filterCopies = 1;    // the filter repeats each page this often
    bool sendAgain = false;  // the pages are kept and sent in PlanCopies' order at the end
    bool dropWhite = false;  // white pages of the document are left out before that order
};

// The plan for a request: who makes the copies, and the settings the filter needs for that (its
// Copies, and the blank-page skip off where white fillers must reach the printer). 0, or 1 with
// a one-line reason.
int PlanJob(const ModelData& model, const RunRequest& request, JobPlan& plan, std::string& error);

// Pages of a PPM stream: why reading stopped.
enum class StreamEnd { Done, Stopped, Malformed, TooWide, CutShort, Failed };

class JobRunner {
  public:
    JobRunner() = default;
    // A job still running is cancelled; the job folder goes with it.
    ~JobRunner() = default;
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Plans the job, makes the job folder and its settings file, and starts rasterfilter from
    // the model's folder. 0, or 1 with a one-line reason.
    int Start(const ModelData& model, const RunRequest& request, std::string& error);
    // Start in two steps, for a renderer that needs the paper's raster size and the job folder
    // and is slower to give its first page than the filter is to start: Prepare does all but
    // starting the filter, StartFilter (once, after Prepare) starts it. 0, or 1 with the reason.
    int Prepare(const ModelData& model, const RunRequest& request, std::string& error);
    int StartFilter(std::string& error);

    // One page of the document as the caller has it: see RasterFeed for its size and pixels.
    int BeginPage(unsigned width, unsigned height, PagePixels pixels, std::string& error);
    int WriteLine(std::span<const std::uint8_t> line, std::string& error);
    int EndPage(std::string& error);

    // Every page of a stream of binary PPM pages (8-bit RGB) from fd, pageDone(n) after the
    // n-th. stopped is asked now and then; true stops the reading (StreamEnd::Stopped). Pages
    // wider than the paper are refused. error tells why on Malformed, TooWide, CutShort and
    // Failed.
    StreamEnd ReadPages(int fd, const std::function<bool()>& stopped,
                        const std::function<void(int)>& pageDone, std::string& error);
    // The same over the page groups of a rendering: page n from fds[(n - 1) % fds.size()]. When
    // the group in turn ends, every other must end too; a page there is Malformed.
    StreamEnd ReadPages(std::span<const int> fds, const std::function<bool()>& stopped,
                        const std::function<void(int)>& pageDone, std::string& error);

    // After the last page: with plan().sendAgain the kept pages in the order of the copies, sent(n)
    // after the n-th; nothing otherwise. 0, or 1 with the reason (also when stopped).
    int SendKept(const std::function<bool()>& stopped, const std::function<void(int)>& sent,
                 std::string& error);

    // Ends the filter as RasterFeed::Finish and RasterFeed::Cancel do.
    int Finish(std::string& messages) { return feed_.Finish(messages); }
    int Cancel(std::string& messages) { return feed_.Cancel(messages); }

    const JobPlan& plan() const { return plan_; }
    unsigned paperWidth() const { return static_cast<unsigned>(plan_.paper->rasterWidth); }
    unsigned paperHeight() const { return static_cast<unsigned>(plan_.paper->rasterHeight); }
    const std::string& folder() const { return feed_.jobFolder(); }
    pid_t filterPid() const { return feed_.pid(); }
    // Pages of the document taken so far.
    int pagesIn() const { return pagesIn_; }

  private:
    JobPlan plan_;
    FeedOptions options_;
    RasterFeed feed_;
    PageSpool spool_;
    PagePixels pixels_ = PagePixels::Rgb8;
    std::vector<std::uint8_t> rgb_;
    int pagesIn_ = 0;
};

}  // namespace qvspool
