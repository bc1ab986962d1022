// What the driver's CUPS filters share: CUPS's arguments, the queue's PPD and model, the job's
// settings from the queue's defaults and the job's options, the job runner writing the printer
// job to standard output, cancellation by SIGTERM, and CUPS's message lines.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "spool_common/job_runner.h"
#include "spool_common/model_data.h"

namespace qvcups {

// One line to CUPS on standard error ("ERROR: ...", "INFO: ...", "PAGE: ...").
void Message(const std::string& line);

// CUPS cancels a job with SIGTERM. After CatchCancel, the signal sets Cancelled() and is passed on
// to the processes given to ForwardCancel (they may not share the filter's process group).
void CatchCancel();
bool Cancelled();
enum class Forwarded { Filter, Renderer, SecondRenderer };
void ForwardCancel(Forwarded which, pid_t pid);  // pid 0: none any more

class FilterJob {
  public:
    FilterJob() = default;
    ~FilterJob();
    FilterJob(const FilterJob&) = delete;
    FilterJob& operator=(const FilterJob&) = delete;

    // Takes CUPS's arguments "job-id user title copies options [file]" (the usage names program),
    // opens the file (standard input without one), reads the queue's PPD and the model, and
    // starts the runner with the job's settings: the model's stored ones, the queue's defaults,
    // the job's options; copies and collation by the driver's policy. 0, or 1 after an ERROR
    // line.
    int Start(int argc, char** argv, std::string_view program);
    // Start in two steps, for a renderer to start before rasterfilter: Prepare does all but
    // starting rasterfilter (the runner's folder and paper are known then), StartFilter starts
    // it. Each 0, or 1 after an ERROR line.
    int Prepare(int argc, char** argv, std::string_view program);
    int StartFilter();
    bool filterStarted() const { return runner_.filterPid() > 0; }

    qvspool::JobRunner& runner() { return runner_; }
    int input() const { return input_; }
    // The file CUPS named; empty when the document comes on standard input.
    const std::string& file() const { return file_; }

    // Ends rasterfilter: cancel (SIGTERM, input closed) or finish (input closed, wait), and
    // passes its messages on, as errors when failed. Returns its exit status.
    int EndFeed(bool cancel, bool failed);
    // The ends of a job as CUPS hears of them, each returning the filter program's status:
    // rasterfilter stopped reading (the reason, then its own status and messages), the job
    // cancelled, and the job done (1 when rasterfilter failed).
    int EndFilterFailed(const std::string& reason);
    int EndCancelled();
    int EndDone();

  private:
    qvspool::ModelData data_;
    qvspool::JobRunner runner_;
    int input_ = 0;
    std::string file_;
};

}  // namespace qvcups
