// qvoptions: a model's settings as the print command takes them.
//
//   qvoptions [--root DIR] [--model MODEL] --list
//   qvoptions [--root DIR] [--model MODEL] --settings FILE [-n N] [-o NAME=VALUE]...
//
// --list prints every setting the model allows as "-o KEY=VALUE|..." with its values or range and
// the stored value marked, then their IPP names. Otherwise the options (the model's settings
// keys, exact, or the IPP names of the names table with lp's collate, and page-ranges) are checked
// against the model and the job's settings file is written (mode 0600), the stored settings with
// the changes; standard output then tells the print command how to make the job, one NAME=VALUE
// line each. When the print command makes the copies itself (collated, or printed on both sides)
// the file asks the filter for one copy, and with duplex it leaves white pages to the print command
// (drop_white), whose fillers must stay. Exit status: 0; 1 when the model's files cannot be read or
// the file cannot be written; 2 for a wrong request, with a message that says why.

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/page_ranges.h"
#include "cli/settings_listing.h"
#include "spool_common/copy_plan.h"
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

    const std::string paperName = qvspool::FinalValue(data, changes, qvspool::kKeyPageSize);
    const qvspool::PaperSize* paper = data.FindPaper(paperName);
    if (paper == nullptr) {
        return Fail(request, 1,
                    "the " + data.model + " has no raster size for the paper " + paperName);
    }
    const std::string copiesText = qvspool::FinalValue(data, changes, qvspool::kKeyCopies);
    int copies = 0;
    std::from_chars(copiesText.data(), copiesText.data() + copiesText.size(), copies);
    const bool collate =
        qvspool::FinalValue(data, changes, qvspool::kKeyCollate) == qvspool::kValueOn;
    const bool duplex =
        qvspool::FinalValue(data, changes, qvspool::kKeyDuplex) != qvspool::kDuplexNone;
    const bool skipBlank =
        qvspool::FinalValue(data, changes, qvspool::kKeySkipBlank) == qvspool::kValueOn;
    const bool makeCopies = qvspool::DecideCopies(copies, collate, duplex).sendAgain;
    const bool dropWhite = makeCopies && duplex && skipBlank;
    if (makeCopies) {
        changes.emplace_back(qvspool::kKeyCopies, "1");
    }
    if (dropWhite) {
        changes.emplace_back(qvspool::kKeySkipBlank, qvspool::kValueOff);
    }
    std::string error;
    if (qvspool::WriteJobSettings(data, changes, request.settingsPath, error) != 0) {
        return Fail(request, 1, error);
    }
    std::printf(
        "paper=%s\nraster_width=%d\nraster_height=%d\ncopies=%d\ncollate=%s\nduplex=%s\n"
        "make_copies=%s\ndrop_white=%s\npage_ranges=%s\n",
        paper->name.c_str(), paper->rasterWidth, paper->rasterHeight, copies < 1 ? 1 : copies,
        collate ? "yes" : "no", duplex ? "yes" : "no", makeCopies ? "yes" : "no",
        dropWhite ? "yes" : "no", pageRanges.c_str());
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
    if (!request.list && request.settingsPath.empty()) {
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
