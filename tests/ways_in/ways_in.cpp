/*
 * Prints a document by any of three routes and returns the bytes that the job left in a file.
 * Start must succeed first: it brings up the application, makes the PPD, then starts the daemon
 * whose Everywhere queue leads to the application. Submit and SubmitToApp return a Pending that
 * holds a child process, a daemon job number or the reason of a failure, and Collect waits
 * according to what it finds there. The running number in jobs_ keeps output files and PPD queues
 * apart, while the application's jobs are found by title alone.
 */
#include "tests/ways_in/ways_in.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/cups/cups_support.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"

namespace waysin {
namespace {

constexpr char kPrinter[] = "office";
constexpr char kAppQueue[] = "app";
constexpr char kPpdQueuePrefix[] = "ppd";
constexpr int kJobLimitMs = 120000;
// IPP's job-state numbers. A stopped job is not finished in IPP, but it counts as an end here so
// that Collect does not wait out the whole time limit for it.
constexpr int kCompleted = 9, kStopped = 6, kCanceled = 7, kAborted = 8;

}  // namespace

const char* NameOf(Way way) {
    switch (way) {
        case Way::Qvprint:
            return "qvprint";
        case Way::PpdQueue:
            return "PPD queue";
        case Way::App:
            return "printer application";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new Way lacks a name.
    return "?";
}

// The daemon goes first because its Everywhere queue sends to the application. Either pointer is
// null if Start was not called or gave up early.
ThreeWays::~ThreeWays() {
    if (cupsd_) {
        cupsd_->Stop();
    }
    if (app_) {
        app_->Stop();
    }
}

bool ThreeWays::Start(std::string* problem) {
    qvtest::OpenToAll(dir_.path());
    // One printers root for all three ways, so that a test may look at what each gives the filter.
    root_ = cupstest::MakePrintersRoot(dir_.File("cupsroot"));
    app_ = std::make_unique<qvapptest::AppServer>(dir_);
    app_->printersRoot = root_;
    if (!app_->Start()) {
        *problem =
            "the printer application did not start: " + qvtest::ReadFile(dir_.File("server.err"));
        return false;
    }
    // The device is a folder, so the job's output has to be looked up there by title later.
    const qvtest::ProgramResult add = app_->Run(
        {"add", "-d", kPrinter, "-v", "file://" + app_->outFolder(), "-m", qvapptest::kDriver});
    if (add.status != 0) {
        *problem = "no printer in the application: " + add.err;
        return false;
    }
    // Submit makes each PPD queue from this same file, so it has to exist before the first job.
    if (cupstest::MakePpd(root_, dir_.File("pw5100.ppd"), problem).empty()) {
        return false;
    }
    cupsd_ = std::make_unique<qvtest::PrivateCupsd>(dir_.File("cups"),
                                                    cupstest::MakeServerBin(dir_.path()));
    if (!cupsd_->Start(problem)) {
        return false;
    }
    // "everywhere" makes lpadmin ask the printer itself for its capabilities, so the application
    // must already be running with its printer added. With abort-job a failing job ends as aborted
    // and does not stop the queue for the jobs after it.
    const qvtest::ProgramResult queue =
        cupsd_->Client({"lpadmin", "-p", kAppQueue, "-E", "-v", app_->PrinterUri(kPrinter), "-m",
                        "everywhere", "-o", "printer-error-policy=abort-job"});
    if (queue.status != 0) {
        *problem = "no Everywhere queue: " + queue.out + queue.err;
        return false;
    }
    return true;
}

// A failed submission needs no check here: it travels in the Pending, and Collect reports it.
std::string ThreeWays::Print(Way way, const std::string& title,
                             const std::vector<std::string>& options, const std::string& document,
                             std::string* problem) {
    Pending job = Submit(way, title, options, document);
    return Collect(job, problem);
}

ThreeWays::Pending ThreeWays::Submit(Way way, const std::string& title,
                                     const std::vector<std::string>& options,
                                     const std::string& document) {
    Pending job;
    job.way = way;
    job.title = title;
    // Counted for all routes together: if the first job is qvprint's and the second a PPD queue's,
    // they use qvprint-1.job and ppd2.prn.
    const int number = ++jobs_;
    std::vector<std::string> args;
    for (const std::string& option : options) {
        // Each option gets its own flag: "copies=2" becomes the two arguments "-o" and "copies=2".
        args.insert(args.end(), {"-o", option});
    }
    if (way == Way::Qvprint) {
        job.output = dir_.File("qvprint-" + std::to_string(number) + ".job");
        std::vector<std::string> argv = {"bash",   e2e::kQvprint, "--build", e2e::kBuildDir,
                                         "--root", root_,         "-t",      title,
                                         "-O",     job.output};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(document);
        qvtest::RunOptions run;
        run.env = {{"PASSWORD", std::nullopt}};
        // The process is only started here; Collect waits for it, so several can run at once.
        job.qvprint = std::make_unique<qvtest::ChildProcess>(argv, run);
        return job;
    }
    // A PPD queue of its own for each job: the file backend's output is the job alone.
    std::string queue = kAppQueue;
    if (way == Way::PpdQueue) {
        queue = kPpdQueuePrefix + std::to_string(number);
        job.output = dir_.File(queue + ".prn");
        // On failure the Pending goes back with its problem set and no daemon job, and Collect
        // stops at the problem.
        if (!cupsd_->AddQueue(queue, dir_.File("pw5100.ppd"), job.output, &job.problem)) {
            return job;
        }
    }
    args.insert(args.begin(), {"-t", title});
    job.cupsdJob = cupsd_->Print(queue, args, document, &job.problem);
    return job;
}

// Leaves cupsdJob at 0, which is how Collect knows to skip the daemon and look only for the
// application's job.
ThreeWays::Pending ThreeWays::SubmitToApp(const std::string& title,
                                          const std::string& jobAttributes,
                                          const std::string& document) {
    Pending job;
    job.way = Way::App;
    job.title = title;
    // getpwuid gives null for a user ID without an account entry; the request then names root.
    const passwd* user = getpwuid(getuid());
    const std::string test = R"({
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name ")" +
                             std::string(user != nullptr ? user->pw_name : "root") +
                             R"("
  ATTR name job-name ")" + title +
                             R"("
  ATTR mimeMediaType document-format application/pdf
  GROUP job-attributes-tag
)" + jobAttributes + R"(
  FILE $filename
  STATUS successful-ok
})";
    // A successful Print-Job reply means that the job was accepted, not that it has printed;
    // Collect waits for that.
    const qvtest::ProgramResult r =
        qvapptest::RunIpptool(dir_, app_->PrinterUri(kPrinter), test, document);
    if (r.status != 0) {
        job.problem = "ipptool's Print-Job failed: " + r.out + r.err;
    }
    return job;
}

std::string ThreeWays::Collect(Pending& job, std::string* problem) {
    // Checked before anything else, since a job that was not submitted has nothing to wait for.
    if (!job.problem.empty()) {
        *problem = job.problem;
        return "";
    }
    if (job.way == Way::Qvprint) {
        const qvtest::ProgramResult r = job.qvprint->Wait();
        if (r.status != 0) {
            *problem = "qvprint failed (" + std::to_string(r.status) + "): " + r.err;
            return "";
        }
        return qvtest::ReadFile(job.output);
    }
    qvtest::JobState state;
    // Four states end the wait but only kCompleted is a success; for the others the daemon's error
    // log goes into the reason.
    if (job.cupsdJob != 0 &&
        (!cupsd_->WaitForJob(job.cupsdJob, {kCompleted, kAborted, kCanceled, kStopped}, kJobLimitMs,
                             &state) ||
         state.state != kCompleted)) {
        *problem = "the cupsd job ended in state " + std::to_string(state.state) + " (" +
                   state.message + ")\n" + cupsd_->ErrorLog();
        return "";
    }
    if (job.way == Way::App) {
        // The application's job: the number in the name of the file it prints into.
        const int id = WaitForAppJob(job.title);
        const qvapptest::JobStatus app =
            qvapptest::WaitForJobEnd(app_->PrinterUri(kPrinter), id, kJobLimitMs);
        // An id of 0 means that no file with a job number turned up in time.
        if (id == 0 || app.state != IPP_JSTATE_COMPLETED) {
            *problem = "the application's job " + std::to_string(id) + " ended in state " +
                       std::to_string(app.state) + " (" + app.message + ")";
            return "";
        }
        job.output = qvapptest::JobOutput(app_->outFolder(), job.title);
    }
    // The PPD queue's path was set by Submit, the application's just above.
    return qvtest::ReadFile(job.output);
}

std::string ThreeWays::AppPrinterUri() const {
    return app_->PrinterUri(kPrinter);
}

// Looks every 100 ms, 1201 times at most, which makes about two minutes of sleep. The number is
// read from the fourth character of the file name on; atoi gives 0 if no digits stand there, and
// the loop goes on.
int ThreeWays::WaitForAppJob(const std::string& title) const {
    for (int waited = 0; waited <= kJobLimitMs; waited += 100) {
        const std::string name =
            std::filesystem::path(qvapptest::JobOutput(app_->outFolder(), title)).filename();
        const int id = std::atoi(name.c_str() + 3);
        if (id != 0) {
            return id;
        }
        usleep(100000);
    }
    return 0;
}

// Returns the path of the PDF, not its contents.
std::string MakePdf(const qvtest::TempDir& dir, const std::string& name,
                    const std::string& postscript, std::string* problem) {
    const std::string pdf = dir.File(name);
    return cupstest::MakePdf(postscript, pdf, problem) ? pdf : "";
}

// The footer is matched with the title, so a job printed under another title fails. The header is
// filled in before the raster is decoded and stays set if that fails; the page headers are
// dropped.
bool DecodeJob(const std::string& job, const std::string& title, std::string* header,
               std::vector<e2e::Page>* pages, std::string* problem) {
    e2e::JobParts parts;
    if (!e2e::SplitJob(job, e2e::FooterWithTitle(title), &parts, problem)) {
        return false;
    }
    *header = parts.header;
    std::vector<e2e::PwgPageHeader> headers;
    return e2e::DecodePwg(parts.raster, &headers, pages, problem);
}

}  // namespace waysin
