/*
 * Carries one CUPS job from the filter's arguments to its exit status. Prepare reads the PPD and
 * the model, merges the options into a run request and readies the runner; StartFilter then
 * launches the child process and registers it for cancellation. After the pages are fed, one of
 * the End methods closes the job through EndFeed, which collects the child's status and messages.
 * The signal handler shares a flag and a small table of process ids with the rest of the code.
 */
#include "cups/filter_job.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "cups/filter_copies.h"
#include "cups/job_request.h"
#include "cups/ppd_writer.h"

namespace qvcups {
namespace {

// Set by SIGTERM. The filter's process group gets CUPS's signal too; the children are signalled
// again in case they are not in it.
volatile sig_atomic_t gCancelled = 0;
// One slot for each Forwarded enumerator, which serves as the index; 0 means there is no process
// to signal.
volatile pid_t gForwarded[3] = {0, 0, 0};

// Runs in signal context, so it keeps to setting the flag and calling kill, which is
// async-signal-safe.
void OnTerminate(int) {
    gCancelled = 1;
    for (const pid_t pid : gForwarded) {
        if (pid > 0) {
            kill(pid, SIGTERM);
        }
    }
}

struct PpdCloser {
    void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
// Frees the parsed options on the early error returns too; the zero count and null pointer make an
// unused one harmless to free.
struct OptionsFree {
    int count = 0;
    cups_option_t* options = nullptr;
    ~OptionsFree() { cupsFreeOptions(count, options); }
};

// A missing keyword and one without a value both come back as an empty string, so the caller sees
// no difference.
std::string PpdValue(ppd_file_t* ppd, std::string_view keyword) {
    ppd_attr_t* attr = ppdFindAttr(ppd, std::string(keyword).c_str(), nullptr);
    return attr != nullptr && attr->value != nullptr ? attr->value : "";
}

// The queue's defaults: every option's default choice as the PPD of the queue has it.
std::vector<PpdOption> QueueDefaults(ppd_file_t* ppd) {
    std::vector<PpdOption> defaults;
    for (ppd_option_t* option = ppdFirstOption(ppd); option != nullptr;
         option = ppdNextOption(ppd)) {
        defaults.emplace_back(option->keyword, option->defchoice);
    }
    return defaults;
}

// Lines of rasterfilter's standard error in CUPS's message form.
void PassOnMessages(const std::string& messages, bool failed) {
    std::istringstream lines(messages);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) {
            continue;
        }
        // Lines that already carry a CUPS prefix keep their own level, even when the job failed.
        const bool tagged = line.starts_with("ERROR:") || line.starts_with("INFO:") ||
                            line.starts_with("WARNING:") || line.starts_with("DEBUG:");
        if (tagged) {
            Message(line);
        } else {
            // Example: "Error: x" becomes "ERROR: Error: x", while a plain "x" is a DEBUG line
            // unless the job failed.
            Message(std::string(failed || line.starts_with("Error:") ? "ERROR: " : "DEBUG: ") +
                    line);
        }
    }
}

}  // namespace

void Message(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

void CatchCancel() {
    struct sigaction action {};
    // The flags stay zero, so without SA_RESTART a blocked read is interrupted by the signal
    // instead of being resumed.
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
}

bool Cancelled() {
    return gCancelled != 0;
}

void ForwardCancel(Forwarded which, pid_t pid) {
    // The id is stored before the flag is tested. A signal arriving in between finds the id in the
    // handler; in the other order it could be missed. At worst the process gets SIGTERM twice.
    gForwarded[static_cast<int>(which)] = pid;
    // A cancel that came before the process was known.
    if (pid > 0 && gCancelled != 0) {
        kill(pid, SIGTERM);
    }
}

FilterJob::~FilterJob() {
    // 0 is standard input, which this object did not open, and a failed open leaves a negative
    // value; neither is closed.
    if (input_ > 0) {
        close(input_);
    }
}

int FilterJob::Start(int argc, char** argv, std::string_view program) {
    return Prepare(argc, argv, program) != 0 ? 1 : StartFilter();
}

int FilterJob::Prepare(int argc, char** argv, std::string_view program) {
    if (argc < 6 || argc > 7) {
        Message("Usage: " + std::string(program) + " job-id user title copies options [file]");
        return 1;
    }
    // Installed before the slower set-up, so that a cancel during it is remembered and passed on
    // once the child is registered.
    CatchCancel();

    if (argc == 7) {
        file_ = argv[6];
        input_ = open(argv[6], O_RDONLY | O_CLOEXEC);
        if (input_ < 0) {
            Message(std::string("ERROR: Cannot open the print file ") + argv[6]);
            return 1;
        }
    }

    const char* ppdPath = std::getenv("PPD");
    std::unique_ptr<ppd_file_t, PpdCloser> ppd(ppdPath != nullptr ? ppdOpenFile(ppdPath) : nullptr);
    if (!ppd) {
        Message(std::string("ERROR: Cannot read the queue's PPD ") +
                (ppdPath != nullptr ? ppdPath : "(PPD is not set)"));
        return 1;
    }
    const std::string root = PpdValue(ppd.get(), kRootKeyword);
    const std::string model = PpdValue(ppd.get(), kModelKeyword);
    std::string error;
    if (qvspool::LoadModelData(root, model, data_, error) != 0) {
        Message("ERROR: Cannot read the printer model " + model + ": " + error);
        return 1;
    }

    OptionsFree options;
    options.count = cupsParseOptions(argv[5], 0, &options.options);
    std::vector<PpdOption> jobOptions;
    for (int i = 0; i < options.count; ++i) {
        jobOptions.emplace_back(options.options[i].name, options.options[i].value);
    }
    JobRequest request;
    if (BuildJobRequest(data_, QueueDefaults(ppd.get()), jobOptions, request, error) != 0) {
        Message("ERROR: " + error);
        return 1;
    }
    // CUPS's copies argument: the PPD leaves the copies to the driver.
    qvspool::RunRequest run;
    run.changes = request.changes;
    // atoi gives 0 for text that is not a number, so "0", "-2" and "x" all become one copy.
    run.copies = std::max(std::atoi(argv[4]), 1);
    // Read from the job's options directly, because BuildJobRequest has ended its changes with one
    // uncollated copy.
    run.collate = CollateOf(data_, jobOptions);
    run.title = argv[3];
    run.owner = argv[2];
    run.holdKey = request.holdKey;
    // The printer job goes to standard output, so messages must stay on standard error.
    run.outputFd = 1;
    if (runner_.Prepare(data_, run, error) != 0) {
        Message("ERROR: " + error);
        return 1;
    }
    return 0;
}

int FilterJob::StartFilter() {
    std::string error;
    if (runner_.StartFilter(error) != 0) {
        Message("ERROR: " + error);
        return 1;
    }
    std::string applied;
    for (const auto& [key, value] : runner_.plan().changes) {
        applied += " " + key + "=" + value;
    }
    Message("DEBUG: Job settings over the stored ones:" + applied);
    ForwardCancel(Forwarded::Filter, runner_.filterPid());
    return 0;
}

int FilterJob::EndFeed(bool cancel, bool failed) {
    std::string messages;
    const int status = cancel ? runner_.Cancel(messages) : runner_.Finish(messages);
    // The slot is cleared once the runner has ended the child, so that a later SIGTERM is not sent
    // to an id the system may have reused.
    ForwardCancel(Forwarded::Filter, 0);
    // A nonzero status is expected after a cancel, so it does not by itself raise the messages to
    // errors. With cancel true, failed false and status 1, untagged lines stay DEBUG unless they
    // start with "Error:".
    PassOnMessages(messages, failed || (status != 0 && !cancel));
    return status;
}

int FilterJob::EndFilterFailed(const std::string& reason) {
    Message("ERROR: " + reason);
    // The reason is reported first, ahead of the child's own messages that EndFeed passes on.
    const int status = EndFeed(false, true);
    Message("ERROR: The raster filter failed with status " + std::to_string(status));
    return 1;
}

int FilterJob::EndCancelled() {
    EndFeed(true, false);
    Message("INFO: Job cancelled");
    return 0;
}

int FilterJob::EndDone() {
    const int status = EndFeed(false, false);
    if (status != 0) {
        Message("ERROR: The raster filter failed with status " + std::to_string(status));
        return 1;
    }
    return 0;
}

}  // namespace qvcups
