// qvoptions: a model's settings as the print command takes them.
//
//   qvoptions [--root DIR] [--model MODEL] --list
//   qvoptions [--root DIR] [--model MODEL] --settings FILE [-n N] [-o NAME=VALUE]...
//   qvoptions [--root DIR] [--model MODEL] --changes [-n N] [-o NAME=VALUE]...
//
// --list prints every setting the model allows as "-o KEY=VALUE|..." with its values or range and
// the stored value marked, then their IPP names. Otherwise the options (the model's settings
// keys, exact, or the IPP names of the names table with lp's collate, and page-ranges) are checked
// against the model and the job's settings file is written (mode 0600), the stored settings with
// the changes; standard output then tells the print command how to make the job, one NAME=VALUE
// line each. When the print command makes the copies itself (collated, or printed on both sides)
// the file asks the filter for one copy, and with duplex it leaves white pages to the print command
// (drop_white), whose fillers must stay. With --changes nothing is written: standard output has
// the job's changes, one "set=KEY=VALUE" line each in the settings file's names, and
// "page_ranges=RANGES", for the job runner (qvrunjob), whose copy policy then decides the copies.
// Exit status: 0; 1 when the model's files cannot be read or the file cannot be written; 2 for a
// wrong request, with a message that says why.

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/page_ranges.h"
#include "cli/settings_listing.h"
#include "spool_common/job_runner.h"
#include "spool_common/model_data.h"
#include "spool_common/option_names.h"
#include "spool_common/setting_names.h"

#ifndef QV_VERSION
#define QV_VERSION "unknown"
#endif
#ifndef QV_PRINTERS_ROOT
#define QV_PRINTERS_ROOT "/opt/quorvel/Printers"
#endif

namespace {

constexpr char kUsage[] =
    "usage: qvoptions [--root DIR] [--model MODEL] --list\n"
    "       qvoptions [--root DIR] [--model MODEL] --settings FILE [-n N] [-o NAME=VALUE]...\n"
    "       qvoptions [--root DIR] [--model MODEL] --changes [-n N] [-o NAME=VALUE]...\n"
    "       qvoptions --help | --version\n";

struct Option {
    std::string name;
    std::string value;
    std::string shown;  // as typed, for messages
};

struct Request {
    std::string program = "qvoptions";
    std::string root = QV_PRINTERS_ROOT;
    std::string model = "pw5100";
    std::string settingsPath;
    bool list = false;
    bool changesOnly = false;
    std::vector<Option> options;
};

int Fail(const Request& request, int status, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", request.program.c_str(), message.c_str());
    return status;
}

int MakeJobSettings(const Request& request, const qvspool::ModelData& data) {
    std::vector<qvspool::SettingChange> changes;
    std::string pageRanges;
    for (const Option& option : request.options) {
        std::string error;
        if (option.name == qvspool::kPageRangesIpp) {
            if (qvcli::CheckPageRanges(option.value, error) != 0) {
                return Fail(request, 2, option.shown + ": " + error);
            }
            pageRanges = option.value;
            continue;
        }
        const int status = qvspool::ResolveOption(data, option.name, option.value, changes, error);
        if (status != 0) {
            return Fail(request, status, option.shown + ": " + error);
        }
    }

    if (request.changesOnly) {
        for (const auto& [key, value] : changes) {
            std::printf("set=%s=%s\n", key.c_str(), value.c_str());
        }
        std::printf("page_ranges=%s\n", pageRanges.c_str());
        return 0;
    }

    qvspool::RunRequest run;
    run.changes = changes;
    qvspool::JobPlan plan;
    std::string error;
    if (qvspool::PlanJob(data, run, plan, error) != 0) {
        return Fail(request, 1, "the " + data.model + ": " + error);
    }
    if (qvspool::WriteJobSettings(data, plan.changes, request.settingsPath, error) != 0) {
        return Fail(request, 1, error);
    }
    std::printf(
        "paper=%s\nraster_width=%d\nraster_height=%d\ncopies=%d\ncollate=%s\nduplex=%s\n"
        "make_copies=%s\ndrop_white=%s\npage_ranges=%s\n",
        plan.paper->name.c_str(), plan.paper->rasterWidth, plan.paper->rasterHeight, plan.copies,
        plan.collate ? "yes" : "no", plan.duplex ? "yes" : "no", plan.sendAgain ? "yes" : "no",
        plan.dropWhite ? "yes" : "no", pageRanges.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Request request;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("qvoptions %s\n", QV_VERSION);
            return 0;
        }
        if (arg == "--list") {
            request.list = true;
        } else if (arg == "--program" && hasValue) {
            request.program = argv[++i];
        } else if (arg == "--root" && hasValue) {
            request.root = argv[++i];
        } else if (arg == "--model" && hasValue) {
            request.model = argv[++i];
        } else if (arg == "--changes") {
            request.changesOnly = true;
        } else if (arg == "--settings" && hasValue) {
            request.settingsPath = argv[++i];
        } else if (arg == "-n" && hasValue) {
            const std::string value = argv[++i];
            request.options.push_back(
                {std::string(qvspool::IppAttributeOf(qvspool::kKeyCopies)), value, "-n " + value});
        } else if (arg == "-o" && hasValue) {
            const std::string pair = argv[++i];
            const std::size_t equals = pair.find('=');
            if (equals == std::string::npos || equals == 0) {
                return Fail(request, 2, "-o " + pair + ": expected KEY=VALUE");
            }
            request.options.push_back(
                {pair.substr(0, equals), pair.substr(equals + 1), "-o " + pair});
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (!request.list && request.settingsPath.empty() == !request.changesOnly) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    qvspool::ModelData data;
    std::string error;
    if (qvspool::LoadModelData(request.root, request.model, data, error) != 0) {
        return Fail(request, 1, error);
    }
    if (request.list) {
        std::fputs(qvcli::FormatSettingsListing(data).c_str(), stdout);
        return 0;
    }
    return MakeJobSettings(request, data);
}
