#include "tests/ways_in/ways_in.h"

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
    return "?";
}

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
    app_ = std::make_unique<qvapptest::AppServer>(dir_);
    if (!app_->Start()) {
        *problem =
            "the printer application did not start: " + qvtest::ReadFile(dir_.File("server.err"));
        return false;
    }
    const qvtest::ProgramResult add = app_->Run(
        {"add", "-d", kPrinter, "-v", "file://" + app_->outFolder(), "-m", qvapptest::kDriver});
    if (add.status != 0) {
        *problem = "no printer in the application: " + add.err;
        return false;
    }
    const std::string root = cupstest::MakePrintersRoot(dir_.File("cupsroot"));
    if (cupstest::MakePpd(root, dir_.File("pw5100.ppd"), problem).empty()) {
        return false;
    }
    cupsd_ = std::make_unique<qvtest::PrivateCupsd>(dir_.File("cups"),
                                                    cupstest::MakeServerBin(dir_.path()));
    if (!cupsd_->Start(problem)) {
        return false;
    }
    const qvtest::ProgramResult queue =
        cupsd_->Client({"lpadmin", "-p", kAppQueue, "-E", "-v", app_->PrinterUri(kPrinter), "-m",
                        "everywhere", "-o", "printer-error-policy=abort-job"});
    if (queue.status != 0) {
        *problem = "no Everywhere queue: " + queue.out + queue.err;
        return false;
    }
    return true;
}

std::string ThreeWays::Print(Way way, const std::string& title,
                             const std::vector<std::string>& options, const std::string& document,
                             std::string* problem) {
    return way == Way::Qvprint ? PrintByQvprint(title, options, document, problem)
                               : PrintByCupsd(way, title, options, document, problem);
}

std::string ThreeWays::PrintByQvprint(const std::string& title,
                                      const std::vector<std::string>& options,
                                      const std::string& document, std::string* problem) {
    const std::string out = dir_.File("qvprint-" + std::to_string(++ppdJobs_) + ".job");
    std::vector<std::string> argv = {"bash", e2e::kQvprint, "--build", e2e::kBuildDir,
                                     "-t",   title,         "-O",      out};
    for (const std::string& option : options) {
        argv.insert(argv.end(), {"-o", option});
    }
    argv.push_back(document);
    qvtest::RunOptions run;
    run.env = {{"PASSWORD", std::nullopt}};
    const qvtest::ProgramResult r = qvtest::RunProgram(argv, run);
    if (r.status != 0) {
        *problem = "qvprint failed (" + std::to_string(r.status) + "): " + r.err;
        return "";
    }
    return qvtest::ReadFile(out);
}

std::string ThreeWays::PrintByCupsd(Way way, const std::string& title,
                                    const std::vector<std::string>& options,
                                    const std::string& document, std::string* problem) {
    // A PPD queue of its own for each job: the file backend's output is the job alone.
    std::string queue = kAppQueue;
    std::string output;
    if (way == Way::PpdQueue) {
        queue = kPpdQueuePrefix + std::to_string(++ppdJobs_);
        output = dir_.File(queue + ".prn");
        if (!cupsd_->AddQueue(queue, dir_.File("pw5100.ppd"), output, problem)) {
            return "";
        }
    }
    std::vector<std::string> args = {"-t", title};
    for (const std::string& option : options) {
        args.insert(args.end(), {"-o", option});
    }
    const int id = cupsd_->Print(queue, args, document, problem);
    if (id == 0) {
        return "";
    }
    qvtest::JobState state;
    if (!cupsd_->WaitForJob(id, {kCompleted, kAborted, kCanceled, kStopped}, kJobLimitMs, &state) ||
        state.state != kCompleted) {
        *problem = "the cupsd job ended in state " + std::to_string(state.state) + " (" +
                   state.message + ")\n" + cupsd_->ErrorLog();
        return "";
    }
    if (way == Way::App) {
        const qvapptest::JobStatus app =
            qvapptest::WaitForJobEnd(app_->PrinterUri(kPrinter), ++appJobs_, kJobLimitMs);
        if (app.state != IPP_JSTATE_COMPLETED) {
            *problem = "the application's job ended in state " + std::to_string(app.state) + " (" +
                       app.message + ")";
            return "";
        }
        output = qvapptest::JobOutput(app_->outFolder(), title);
    }
    return qvtest::ReadFile(output);
}

std::string MakePdf(const qvtest::TempDir& dir, const std::string& name,
                    const std::string& postscript, std::string* problem) {
    const std::string pdf = dir.File(name);
    return cupstest::MakePdf(postscript, pdf, problem) ? pdf : "";
}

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
