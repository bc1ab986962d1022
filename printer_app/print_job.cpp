/*
 * Runs one print job: PAPPL's job data becomes settings changes, a runner feeds a filter process,
 * and the filter's output goes through a pipe to the device. Start builds and launches the object;
 * pages then go in through BeginPage, WriteLine and EndPage, or through ReadPages and SendKept.
 * Finish or Cancel ends the job, and the destructor cancels one that had neither. Meanwhile Pump
 * copies the output on its own thread and watches for the time limit, a server shutdown and
 * cancellation. The lock covers the watched process IDs and the signalled flag that the threads
 * share.
 */
#include "printer_app/print_job.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <sstream>

#include "printer_app/vendor_attributes.h"
#include "spool_common/hold_key.h"
#include "spool_common/job_settings_file.h"
#include "spool_common/setting_names.h"

namespace qvapp {
namespace {

// The longest title and owner that reach the printer's job header.
constexpr std::size_t kTextLimit = 80;

// The table's keyword for PAPPL's colour mode; empty for none.
std::string ColorKeyword(pappl_color_mode_t mode) {
    std::string_view value;
    switch (mode) {
        case PAPPL_COLOR_MODE_AUTO:
            value = qvspool::kColorAuto;
            break;
        case PAPPL_COLOR_MODE_COLOR:
            value = qvspool::kColorFull;
            break;
        case PAPPL_COLOR_MODE_MONOCHROME:
            value = qvspool::kColorMono;
            break;
        default:
            // An empty keyword makes JobSettingChanges add no colour change.
            return {};
    }
    return std::string(qvspool::IppKeywordOf(qvspool::kKeyMonoColor, value));
}

// The table's keyword for PAPPL's sides.
std::string SidesKeyword(pappl_sides_t sides) {
    std::string_view value = qvspool::kDuplexNone;
    if (sides == PAPPL_SIDES_TWO_SIDED_LONG_EDGE) {
        value = qvspool::kDuplexLongEdge;
    } else if (sides == PAPPL_SIDES_TWO_SIDED_SHORT_EDGE) {
        value = qvspool::kDuplexShortEdge;
    }
    return std::string(qvspool::IppKeywordOf(qvspool::kKeyDuplex, value));
}

std::string StringAttribute(pappl_job_t* job, const char* name) {
    ipp_attribute_t* attr = papplJobGetAttribute(job, name);
    if (attr == nullptr) {
        return {};
    }
    // An octet string carries its own length and need not end in a zero byte, so it is copied by
    // length and not read as C text.
    if (ippGetValueTag(attr) == IPP_TAG_STRING) {
        int length = 0;
        const void* data = ippGetOctetString(attr, 0, &length);
        return data != nullptr
                   ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(length))
                   : std::string();
    }
    const char* text = ippGetString(attr, 0, nullptr);
    return text != nullptr ? text : "";
}

// The job's hold key, empty when it has none; false when what the job holds is not a key.
bool HoldKeyOf(pappl_job_t* job, std::string& key, std::string& error) {
    key.clear();
    char buffer[256];
    if (papplJobGetPassword(job, buffer, sizeof(buffer)) == nullptr) {
        return true;
    }
    key = buffer;
    std::memset(buffer, 0, sizeof(buffer));
    // A bad key fails the whole job: Start returns null, so the job is not printed as if no key
    // had been given.
    if (!qvspool::IsHoldKey(key)) {
        key.clear();
        error = qvspool::HoldKeyRule();
        return false;
    }
    return true;
}

// Text from the job for the printer's job header: control bytes left out, at most limit bytes,
// never ending inside a UTF-8 sequence.
std::string Shortened(const char* text, std::size_t limit) {
    std::string out;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        // Bytes from 0x80 up belong to UTF-8 sequences and are kept. The comparison needs the
        // unsigned value, as plain char may be negative.
        if (byte >= 0x20 && byte != 0x7f) {
            out.push_back(*p);
        }
    }
    if (out.size() > limit) {
        std::size_t cut = limit;
        // Steps back while the first byte to be cut off is a continuation byte. With a limit of 80
        // and a two-byte character at positions 79 and 80, cut moves from 80 to 79 and the whole
        // character goes.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) {
            --cut;
        }
        out.resize(cut);
    }
    return out;
}

// The last "ERROR: " line of the filter's messages, else its last line.
std::string FilterReason(const std::string& messages) {
    std::istringstream lines(messages);
    std::string line, last, error;
    while (std::getline(lines, line)) {
        if (!line.empty()) {
            last = line;
        }
        if (line.starts_with("ERROR: ")) {
            // Seven is the length of the prefix. "ERROR: no paper" followed by "done" gives "no
            // paper".
            error = line.substr(7);
        }
    }
    return error.empty() ? last : error;
}

}  // namespace

std::unique_ptr<PrintJob> PrintJob::Start(pappl_job_t* job, const pappl_pr_options_t& options,
                                          pappl_device_t* device, Copies copies, std::string& error,
                                          bool filterNow) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    pappl_pr_driver_data_t driver;
    if (papplPrinterGetDriverData(printer, &driver) == nullptr || driver.extension == nullptr) {
        error = "The printer has no driver.";
        return nullptr;
    }
    // The cast is unchecked: extension must point to a Model, and that Model must outlive the job.
    const Model& model = *static_cast<const Model*>(driver.extension);

    JobRequest request;
    request.sizeName = options.media.size_name;
    request.width = options.media.size_width;
    request.length = options.media.size_length;
    // Borderless is asked for only by four zero margins; a single nonzero one makes the request
    // bordered.
    request.borderless = options.media.left_margin == 0 && options.media.right_margin == 0 &&
                         options.media.top_margin == 0 && options.media.bottom_margin == 0;
    request.source = options.media.source;
    request.type = options.media.type;
    request.quality = static_cast<int>(options.print_quality);
    request.colorMode =
        StringAttribute(job, std::string(qvspool::IppAttributeOf(qvspool::kKeyMonoColor)).c_str());
    // The job's own attribute goes first; the driver's default colour mode fills in only when the
    // job has none.
    if (request.colorMode.empty()) {
        request.colorMode = ColorKeyword(driver.color_default);
    }
    request.sides = SidesKeyword(options.sides);
    // When PAPPL makes the copies, the filter must make one, or three copies would come out as
    // nine. Otherwise a count below 1 is raised to 1.
    const int wanted = copies == Copies::ByPappl ? 1 : std::max(options.copies, 1);
    request.copies = wanted;

    std::string holdKey;
    if (!HoldKeyOf(job, holdKey, error)) {
        return nullptr;
    }

    std::vector<qvspool::SettingChange> changes;
    const MediaSize* media = nullptr;
    // The order matters: JobSettingChanges clears the list before it fills it, so the vendor
    // changes have to be added afterwards.
    if (JobSettingChanges(model.caps, request, changes, media, error) != 0 ||
        AddVendorChanges(job, options, model, changes, error) != 0) {
        return nullptr;
    }
    std::unique_ptr<PrintJob> print(new PrintJob(job, device));
    // On failure the destructor of print calls Cancel, which also closes any pipe ends that Launch
    // had already opened.
    if (print->Launch(model, std::move(changes), wanted, holdKey, filterNow, error) != 0) {
        return nullptr;
    }
    return print;
}

int PrintJob::Launch(const Model& model, std::vector<qvspool::SettingChange> changes, int copies,
                     const std::string& holdKey, bool filterNow, std::string& error) {
    qvspool::RunRequest run;
    run.changes = std::move(changes);
    run.copies = copies;
    // Without the job attribute the model's stored Collate setting decides.
    const std::string handling =
        StringAttribute(job_, std::string(qvspool::IppAttributeOf(qvspool::kKeyCollate)).c_str());
    if (!handling.empty()) {
        // Any handling that does not translate to the "on" value turns collation off, whatever the
        // stored setting says.
        run.collate = qvspool::ValueNameOfIpp(qvspool::kKeyCollate, handling) == qvspool::kValueOn;
    }
    run.title = Shortened(papplJobGetName(job_), kTextLimit);
    run.owner = Shortened(papplJobGetUsername(job_), kTextLimit);
    run.holdKey = holdKey;
    maxSeconds_ = model.app->maxJobSeconds;
    // The time runs from here, so with filterNow false the wait before StartFilter counts too. A
    // steady clock keeps changes of the system time from moving the deadline.
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(maxSeconds_);

    int fds[2];
    // Close-on-exec keeps the pipe out of other programs the server starts. A write end left open
    // in one of them would keep Pump from seeing the end of the data.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("Cannot make a pipe: ") + std::strerror(errno);
        return 1;
    }
    run.outputFd = fds[1];
    // The members take both ends before Prepare can fail, so that StopPump finds and closes them.
    readFd_ = fds[0];
    writeFd_ = fds[1];
    if (runner_.Prepare(model.data, run, error) != 0) {
        error = "The job cannot be printed: " + error + ".";
        return 1;
    }
    return filterNow ? StartFilter(error) : 0;
}

int PrintJob::StartFilter(std::string& error) {
    const int started = runner_.StartFilter(error);
    // Once started, the filter has its own write end. This one must be closed, because read
    // reports the end of the data only when no writer is left, and Pump waits for that.
    close(writeFd_);
    writeFd_ = -1;
    if (started != 0) {
        error = "The job cannot be printed: " + error + ".";
        return 1;
    }
    {
        const std::lock_guard<std::mutex> guard(lock_);
        // Listed before Pump starts, so a job that is already cancelled gets its signal in the
        // first round.
        watched_.push_back(runner_.filterPid());
    }
    pump_ = std::thread(&PrintJob::Pump, this);
    const qvspool::JobPlan& plan = runner_.plan();
    papplLogJob(
        job_, PAPPL_LOGLEVEL_INFO, "Printing on %s (%ux%u), %d cop%s, %s by the filter.",
        plan.paper->name.c_str(), paperWidth(), paperHeight(), plan.copies,
        plan.copies == 1 ? "y" : "ies",
        plan.sendAgain ? "pages sent again for the copies, one each" : "each page repeated");
    return 0;
}

PrintJob::~PrintJob() {
    // Cancel also joins the pump thread; destroying a std::thread that is still joinable would
    // terminate the server.
    if (!done_) {
        Cancel();
    }
}

// Runs until the pipe reports its end or a read error. A time-out, shutdown or cancellation only
// signals the processes; the loop then goes on emptying the pipe until the filter has closed it.
void PrintJob::Pump() {
    // The filter writes its records in pieces of about 128 KiB: with room for several it
    // seldom waits for the device, and each read here moves a lot. A refusal only costs speed.
    constexpr int kPipeSize = 1 << 20;
    if (fcntl(readFd_, F_GETPIPE_SZ) < kPipeSize) {
        (void)fcntl(readFd_, F_SETPIPE_SZ, kPipeSize);
    }
    constexpr std::size_t kBufferSize = 256 * 1024;
    // Not cleared: the server's pages are copy-on-write after the filter's fork, and only what
    // was read is used.
    const auto buffer = std::make_unique_for_overwrite<char[]>(kBufferSize);
    pappl_devmetrics_t metrics{};
    // The device's counter may already include earlier writes, so its starting value is kept for
    // the comparison in FlushDevice.
    papplDeviceGetMetrics(device_, &metrics);
    deviceBytesBefore_ = metrics.write_bytes;
    for (;;) {
        pollfd p{readFd_, POLLIN, 0};
        // The limit of 100 milliseconds lets the stop checks below run even while the filter sends
        // nothing.
        const int ready = poll(&p, 1, 100);
        if (ready > 0) {
            const ssize_t n = read(readFd_, buffer.get(), kBufferSize);
            if (n == 0) {
                break;
            }
            if (n < 0 && errno != EINTR) {
                break;
            }
            // After a device failure the data is still read but thrown away, since a filter
            // blocked on a full pipe could not end.
            if (n > 0 && !deviceFailed_) {
                if (papplDeviceWrite(device_, buffer.get(), static_cast<std::size_t>(n)) < 0) {
                    const std::lock_guard<std::mutex> guard(lock_);
                    deviceFailed_ = true;
                } else {
                    deviceBytesGiven_ += static_cast<std::size_t>(n);
                    // PAPPL keeps a write smaller than its buffer until more come: the first
                    // lines of a page, which the filter sends at once, would wait for the rest.
                    pollfd more{readFd_, POLLIN, 0};
                    // A timeout of zero asks without waiting. While more data is ready the flush
                    // is left out, so bulk output is not broken up.
                    if (poll(&more, 1, 0) == 0) {
                        FlushDevice();
                    }
                }
            }
        }
        if (!stoppedBySystem() && std::chrono::steady_clock::now() > deadline_) {
            timedOut_ = true;
            papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", StopReason().c_str());
        }
        // SIGTERM or Shutdown-System: the server ends once no job prints, so this one stops.
        if (!stoppedBySystem() &&
            papplSystemIsShutdown(papplPrinterGetSystem(papplJobGetPrinter(job_)))) {
            serverStopping_ = true;
            papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "%s", StopReason().c_str());
        }
        const std::lock_guard<std::mutex> guard(lock_);
        // The signal goes out once; Watch deals with processes that join later. The lock is held
        // across kill, so Finish, Cancel or Unwatch cannot take an ID off the list in the middle
        // of it.
        if (!signalled_ && !watched_.empty() && (stoppedBySystem() || papplJobIsCanceled(job_))) {
            for (const pid_t pid : watched_) {
                kill(pid, SIGTERM);
            }
            signalled_ = true;
        }
    }
}

std::string PrintJob::StopReason() const {
    // Anything but a server shutdown is described as a time-out, so the text fits only after one
    // of these two stops.
    if (serverStopping_) {
        return kServerStoppedMessage;
    }
    return "The job was stopped: it took longer than the " + std::to_string(maxSeconds_) +
           " seconds a job may take.";
}

void PrintJob::StopPump() {
    // The join comes first because Pump reads from readFd_ until it ends. A running pump implies
    // that StartFilter has closed the write end, so writeFd_ is still open below only when the
    // filter was never started.
    if (pump_.joinable()) {
        pump_.join();
    }
    if (writeFd_ >= 0) {
        close(writeFd_);
        writeFd_ = -1;
    }
    if (readFd_ >= 0) {
        close(readFd_);
        readFd_ = -1;
    }
    // With the thread gone, this last flush and its check cover every byte the job gave to the
    // device.
    FlushDevice();
}

void PrintJob::FlushDevice() {
    papplDeviceFlush(device_);
    pappl_devmetrics_t metrics{};
    papplDeviceGetMetrics(device_, &metrics);
    // papplDeviceFlush returns no status, so a failed write shows only in the counter. With 1000
    // bytes before the job and 5000 given, a reading of 5500 means that 500 are missing.
    if (metrics.write_bytes - deviceBytesBefore_ < deviceBytesGiven_) {
        const std::lock_guard<std::mutex> guard(lock_);
        deviceFailed_ = true;
    }
}

int PrintJob::BeginPage(unsigned width, unsigned height, qvspool::PagePixels pixels,
                        std::string& error) {
    linesWritten_ = 0;
    return runner_.BeginPage(width, height, pixels, error);
}

int PrintJob::WriteLine(std::span<const std::uint8_t> line, std::string& error) {
    ++linesWritten_;
    return runner_.WriteLine(line, error);
}

int PrintJob::EndPage(int extraImpressions, std::string& error) {
    if (runner_.EndPage(error) != 0) {
        return 1;
    }
    // Kept pages are counted when they are sent.
    if (extraImpressions > 0 && !runner_.plan().sendAgain) {
        // Despite its name, this PAPPL call adds to the job's count.
        papplJobSetImpressionsCompleted(job_, extraImpressions);
    }
    return 0;
}

qvspool::StreamEnd PrintJob::ReadPages(std::span<const int> fds, std::string& error) {
    // Kept pages are counted when they are sent.
    const int each = runner_.plan().sendAgain ? 0 : filterCopies();
    return runner_.ReadPages(
        fds, [this] { return stopped(); },
        [this, each](int) {
            if (each > 0) {
                papplJobSetImpressionsCompleted(job_, each);
            }
        },
        error);
}

int PrintJob::SendKept(int countedPages, std::string& error) {
    // The first countedPages pages sent add nothing to the count. With 5 given and 12 sent, the
    // count grows by 7.
    int left = countedPages;
    return runner_.SendKept([this] { return stopped(); },
                            [this, &left](int) {
                                if (left > 0) {
                                    --left;
                                } else {
                                    papplJobSetImpressionsCompleted(job_, 1);
                                }
                            },
                            error);
}

int PrintJob::Finish(std::string& error) {
    {
        // The filter is reaped below; its process ID must not be signalled after that.
        const std::lock_guard<std::mutex> guard(lock_);
        watched_.clear();
    }
    std::string messages;
    // The runner has to finish before StopPump, whose join waits until the filter's end of the
    // pipe is closed.
    const int status = runner_.Finish(messages);
    StopPump();
    // Set on failure as well, so that the destructor does not cancel a job that has ended.
    done_ = true;
    if (status != 0) {
        error = "The printer job could not be made: " + FilterReason(messages);
        return 1;
    }
    // Pump has been joined, so the flag can be read without the lock. A filter error is reported
    // in preference to this one.
    if (deviceFailed_) {
        error = "The printer's device could not be written to.";
        return 1;
    }
    return 0;
}

// Ends the job in the same order as Finish, but drops the filter's messages and reports no error.
void PrintJob::Cancel() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        watched_.clear();
    }
    std::string messages;
    runner_.Cancel(messages);
    StopPump();
    done_ = true;
}

void PrintJob::Watch(pid_t pid) {
    const std::lock_guard<std::mutex> guard(lock_);
    // Pump signals only once, so a process that arrives after that gets its SIGTERM here.
    if (signalled_) {
        kill(pid, SIGTERM);
    }
    watched_.push_back(pid);
}

// Call this before the process is reaped: its ID may be reused afterwards, and Pump would then
// signal a stranger.
void PrintJob::Unwatch(pid_t pid) {
    const std::lock_guard<std::mutex> guard(lock_);
    std::erase(watched_, pid);
}

}  // namespace qvapp
