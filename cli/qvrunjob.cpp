// qvrunjob: renders a document with Ghostscript and makes the printer job with the job runner.
//
//   qvrunjob [--root DIR] [--model MODEL] [--program NAME] [--name NAME] [--gs PROGRAM]
//            [--set KEY=VALUE]... [--page-ranges RANGES] [--title TITLE] [--owner USER] [--] FILE
//
// The print command resolves the options first (qvoptions --changes) and hands the job's changes
// over as --set, in the settings file's names. The job goes to standard output as it is made;
// the hold key comes from the environment variable QVRUNJOB_HOLD_KEY, so that it shows on no
// command line. Messages start with the program name (--program, default qvrunjob) and name the
// document as --name does (default FILE). Exit status: 0; 1 when Ghostscript or the delivery
// failed; 2 for a wrong command line; rasterfilter's status when it failed.

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "spool_common/ghostscript_command.h"
#include "spool_common/job_runner.h"
#include "spool_common/model_data.h"
#include "spool_common/rendering.h"

#ifndef QV_VERSION
#define QV_VERSION "unknown"
#endif
#ifndef QV_PRINTERS_ROOT
#define QV_PRINTERS_ROOT "/opt/quorvel/Printers"
#endif

namespace {

constexpr char kUsage[] =
    "usage: qvrunjob [--root DIR] [--model MODEL] [--program NAME] [--name NAME] [--gs PROGRAM]\n"
    "                [--set KEY=VALUE]... [--page-ranges RANGES] [--title TITLE] [--owner USER]"
    " [--] FILE\n"
    "       qvrunjob --help | --version\n";
constexpr char kHoldKeyVariable[] = "QVRUNJOB_HOLD_KEY";

// Set by SIGINT, SIGTERM and SIGHUP: the job ends as a cancelled one.
volatile sig_atomic_t gStopped = 0;
volatile sig_atomic_t gSignal = 0;

void OnStop(int signal) {
    gStopped = 1;
    gSignal = signal;
}

struct Request {
    std::string program = "qvrunjob";
    std::string root = QV_PRINTERS_ROOT;
    std::string model = "pw5100";
    std::string name;
    std::string document;
    qvspool::RenderRequest render;
    qvspool::RunRequest run;
};

int Fail(const Request& request, int status, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", request.program.c_str(), message.c_str());
    return status;
}

// The filter's closing INFO line is for a spooler; anything else it said is for the user, all of
// it when it failed.
void PassOnMessages(const std::string& messages, bool all) {
    std::istringstream lines(messages);
    std::string line;
    while (std::getline(lines, line)) {
        if (all || !line.starts_with("INFO: ")) {
            std::fprintf(stderr, "rasterfilter: %s\n", line.c_str());
        }
    }
}

int RunJob(Request& request) {
    qvspool::ModelData data;
    std::string error;
    if (qvspool::LoadModelData(request.root, request.model, data, error) != 0) {
        return Fail(request, 1, error);
    }
    request.run.outputFd = STDOUT_FILENO;
    qvspool::JobRunner runner;
    if (runner.Prepare(data, request.run, error) != 0) {
        return Fail(request, 1, error);
    }
    request.render.document = request.document;
    request.render.width = runner.paperWidth();
    request.render.height = runner.paperHeight();

    qvspool::Rendering rendering;
    if (rendering.Start(request.render, runner.folder(), error) != 0) {
        std::string ignored;
        runner.Cancel(ignored);
        return Fail(request, 1, error);
    }
    // Ghostscript's first page takes longer than the filter's start; the rendering's end stops
    // Ghostscript when the filter cannot start.
    if (runner.StartFilter(error) != 0) {
        return Fail(request, 1, error);
    }

    std::string failure;
    const qvspool::StreamEnd end = runner.ReadPages(
        rendering.pageFds(), [] { return gStopped != 0; }, [](int) {}, failure);
    if (end != qvspool::StreamEnd::Done) {
        rendering.Stop();
    }
    const int gsStatus = rendering.Wait();
    const bool rendered = end == qvspool::StreamEnd::Done && gsStatus == 0;
    if (rendered && runner.SendKept([] { return gStopped != 0; }, [](int) {}, failure) != 0 &&
        gStopped == 0) {
        std::string messages;
        const int status = runner.Finish(messages);
        PassOnMessages(messages, true);
        return Fail(request, status != 0 ? status : 1,
                    "rasterfilter failed with status " + std::to_string(status));
    }
    std::string messages;
    if (gStopped != 0) {
        runner.Cancel(messages);
        return 128 + gSignal;
    }
    // What Ghostscript rendered before it failed still ends as a job; the failure is reported.
    const bool cut = end == qvspool::StreamEnd::Malformed || end == qvspool::StreamEnd::TooWide ||
                     end == qvspool::StreamEnd::CutShort;
    const int status = cut ? runner.Cancel(messages) : runner.Finish(messages);
    // The filter stopped reading (its output is gone, say): Ghostscript's end is no news then.
    if (end == qvspool::StreamEnd::Failed) {
        PassOnMessages(messages, true);
        return Fail(request, status != 0 ? status : 1,
                    "rasterfilter failed with status " + std::to_string(status));
    }
    if (gsStatus != 0 && !qvspool::EndedByUs(gsStatus)) {
        PassOnMessages(messages, false);
        return Fail(request, 1,
                    "Ghostscript could not render " + request.name + " (status " +
                        std::to_string(gsStatus) + ")");
    }
    if (cut) {
        PassOnMessages(messages, false);
        return Fail(request, 1, "Ghostscript's pages could not be read: " + failure);
    }
    if (status != 0) {
        PassOnMessages(messages, true);
        return Fail(request, status != 0 ? status : 1,
                    "rasterfilter failed with status " + std::to_string(status));
    }
    PassOnMessages(messages, false);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Request request;
    bool ownerGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("qvrunjob %s\n", QV_VERSION);
            return 0;
        }
        if (arg == "--root" && hasValue) {
            request.root = argv[++i];
        } else if (arg == "--model" && hasValue) {
            request.model = argv[++i];
        } else if (arg == "--program" && hasValue) {
            request.program = argv[++i];
        } else if (arg == "--name" && hasValue) {
            request.name = argv[++i];
        } else if (arg == "--gs" && hasValue) {
            request.render.program = argv[++i];
        } else if (arg == "--page-ranges" && hasValue) {
            request.render.pageList = argv[++i];
        } else if (arg == "--title" && hasValue) {
            request.run.title = argv[++i];
        } else if (arg == "--owner" && hasValue) {
            request.run.owner = argv[++i];
            ownerGiven = true;
        } else if (arg == "--set" && hasValue) {
            const std::string pair = argv[++i];
            const std::size_t equals = pair.find('=');
            if (equals == std::string::npos || equals == 0) {
                return Fail(request, 2, "--set " + pair + ": expected KEY=VALUE");
            }
            request.run.changes.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
        } else if (arg == "--" && i + 2 == argc) {
            request.document = argv[++i];
        } else if (!arg.starts_with("-") && request.document.empty() && i + 1 == argc) {
            request.document = argv[i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (request.document.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (request.name.empty()) {
        request.name = request.document;
    }
    if (!ownerGiven) {
        const passwd* user = getpwuid(getuid());
        request.run.owner = user != nullptr ? user->pw_name : std::to_string(getuid());
    }
    if (const char* key = std::getenv(kHoldKeyVariable)) {
        request.run.holdKey = key;
        unsetenv(kHoldKeyVariable);
    }
    // The filter's own parent-death signal ends the job if this process dies; these end it
    // cleanly instead.
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
    return RunJob(request);
}
