#include "cups/cups_filter.h"

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cups/filter_copies.h"
#include "cups/job_request.h"
#include "cups/page_placement.h"
#include "cups/ppd_writer.h"
#include "spool_common/job_runner.h"
#include "spool_common/model_data.h"
#include "spool_common/stream_reader.h"

namespace qvcups {
namespace {

// Set by SIGTERM: CUPS cancels the job. The filter process group gets the signal, rasterfilter
// included; the feed's child is signalled again in case it is not in the group.
volatile sig_atomic_t gCancelled = 0;
volatile pid_t gChild = 0;

void OnTerminate(int) {
    gCancelled = 1;
    if (gChild > 0) {
        kill(gChild, SIGTERM);
    }
}

void Message(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

struct PpdCloser {
    void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
struct RasterCloser {
    void operator()(cups_raster_t* raster) const { cupsRasterClose(raster); }
};
struct OptionsFree {
    int count = 0;
    cups_option_t* options = nullptr;
    ~OptionsFree() { cupsFreeOptions(count, options); }
};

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
        const bool tagged = line.starts_with("ERROR:") || line.starts_with("INFO:") ||
                            line.starts_with("WARNING:") || line.starts_with("DEBUG:");
        if (tagged) {
            Message(line);
        } else {
            Message(std::string(failed || line.starts_with("Error:") ? "ERROR: " : "DEBUG: ") +
                    line);
        }
    }
}

bool PixelsOf(const cups_page_header2_t& header, qvspool::PagePixels& pixels) {
    if (header.cupsBitsPerColor != 8 || header.cupsColorOrder != CUPS_ORDER_CHUNKED) {
        return false;
    }
    switch (header.cupsColorSpace) {
        case CUPS_CSPACE_RGB:
        case CUPS_CSPACE_SRGB:
            pixels = qvspool::PagePixels::Rgb8;
            return header.cupsBitsPerPixel == 24 && header.cupsBytesPerLine >= header.cupsWidth * 3;
        case CUPS_CSPACE_W:
        case CUPS_CSPACE_SW:
            pixels = qvspool::PagePixels::Grey8;
            return header.cupsBitsPerPixel == 8 && header.cupsBytesPerLine >= header.cupsWidth;
        default:
            return false;
    }
}

// The widest page taken: the paper's raster, or the page size at the page's resolution where
// that is a little wider. Nothing is read or kept for a wider one.
unsigned WidestPage(const cups_page_header2_t& header, unsigned paperWidth) {
    const unsigned long long page =
        static_cast<unsigned long long>(header.PageSize[0]) * header.HWResolution[0] / 72;
    return static_cast<unsigned>(std::min<unsigned long long>(
               std::max<unsigned long long>(paperWidth, page), paperWidth * 2ULL)) +
           1;
}

// One line: the pixels that are used into line, the rest of the line's bytes read and dropped
// through a small buffer. False when the raster ends first.
bool ReadLine(cups_raster_t* raster, unsigned bytesPerLine, std::vector<unsigned char>& line,
              std::vector<unsigned char>& rest) {
    if (!line.empty() &&
        cupsRasterReadPixels(raster, line.data(), static_cast<unsigned>(line.size())) == 0) {
        return false;
    }
    unsigned left = bytesPerLine - static_cast<unsigned>(line.size());
    rest.resize(std::min(left, 4096U));
    while (left > 0) {
        const unsigned chunk = std::min(left, static_cast<unsigned>(rest.size()));
        if (cupsRasterReadPixels(raster, rest.data(), chunk) == 0) {
            return false;
        }
        left -= chunk;
    }
    return true;
}

// Starts a page of the raster where the header places it on the sheet: the white lines above
// it go now, and PlacedLine puts each of its lines behind the white on its left.
int BeginPlacedPage(qvspool::JobRunner& runner, const cups_page_header2_t& header,
                    qvspool::PagePixels pixels, const PagePlacement& placement,
                    std::string& error) {
    if (runner.BeginPage(placement.left + header.cupsWidth, placement.top + header.cupsHeight,
                         pixels, error) != 0) {
        return 1;
    }
    const std::size_t bytes = pixels == qvspool::PagePixels::Rgb8 ? 3 : 1;
    const std::vector<unsigned char> white((placement.left + header.cupsWidth) * bytes, 255);
    for (unsigned y = 0; y < placement.top; ++y) {
        if (runner.WriteLine(white, error) != 0) {
            return 1;
        }
    }
    return 0;
}

std::span<const unsigned char> PlacedLine(std::span<const unsigned char> raster,
                                          qvspool::PagePixels pixels,
                                          const PagePlacement& placement,
                                          std::vector<unsigned char>& placed) {
    if (placement.left == 0) {
        return raster;
    }
    const std::size_t white = placement.left * (pixels == qvspool::PagePixels::Rgb8 ? 3 : 1);
    placed.assign(white, 255);
    placed.insert(placed.end(), raster.begin(), raster.end());
    return placed;
}

// libcups reads the raster through this: large reads from a large pipe instead of one read for
// each few KiB that Ghostscript writes.
ssize_t ReadRaster(void* reader, unsigned char* buffer, std::size_t length) {
    return static_cast<qvspool::StreamReader*>(reader)->ReadSome(buffer, length);
}

// Ends rasterfilter: cancel (SIGTERM, input closed) or finish (input closed, wait). Returns
// its exit status.
int EndFeed(qvspool::JobRunner& runner, bool cancel, bool failed) {
    std::string messages;
    const int status = cancel ? runner.Cancel(messages) : runner.Finish(messages);
    gChild = 0;
    PassOnMessages(messages, failed || (status != 0 && !cancel));
    return status;
}

}  // namespace

int RunCupsFilter(int argc, char** argv) {
    if (argc < 6 || argc > 7) {
        Message("Usage: rastertoquorvel job-id user title copies options [file]");
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);

    int input = 0;
    if (argc == 7) {
        input = open(argv[6], O_RDONLY | O_CLOEXEC);
        if (input < 0) {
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
    qvspool::ModelData data;
    std::string error;
    if (qvspool::LoadModelData(root, model, data, error) != 0) {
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
    if (BuildJobRequest(data, QueueDefaults(ppd.get()), jobOptions, request, error) != 0) {
        Message("ERROR: " + error);
        return 1;
    }
    // CUPS's copies argument: the PPD leaves the copies to the driver.
    qvspool::RunRequest run;
    run.changes = request.changes;
    run.copies = std::max(std::atoi(argv[4]), 1);
    run.collate = CollateOf(data, jobOptions);
    run.title = argv[3];
    run.owner = argv[2];
    run.holdKey = request.holdKey;
    run.outputFd = 1;
    qvspool::JobRunner runner;
    if (runner.Start(data, run, error) != 0) {
        Message("ERROR: " + error);
        return 1;
    }
    const qvspool::JobPlan& plan = runner.plan();
    std::string applied;
    for (const auto& [key, value] : plan.changes) {
        applied += " " + key + "=" + value;
    }
    Message("DEBUG: Job settings over the stored ones:" + applied);
    const qvspool::PaperSize* paper = plan.paper;
    gChild = runner.filterPid();

    qvspool::StreamReader reader(input);
    std::unique_ptr<cups_raster_t, RasterCloser> raster(
        cupsRasterOpenIO(ReadRaster, &reader, CUPS_RASTER_READ));
    cups_page_header2_t header;
    std::vector<unsigned char> line;
    std::vector<unsigned char> rest;
    std::vector<unsigned char> placed;
    int page = 0;
    bool failed = false;
    bool unsupported = false;
    bool shortPage = false;
    while (!gCancelled && raster && cupsRasterReadHeader2(raster.get(), &header)) {
        qvspool::PagePixels pixels;
        if (!PixelsOf(header, pixels)) {
            Message("ERROR: Unsupported raster: color space " +
                    std::to_string(header.cupsColorSpace) + ", " +
                    std::to_string(header.cupsBitsPerColor) + " bits per color, color order " +
                    std::to_string(header.cupsColorOrder) + "; the PPD asks for 8-bit RGB");
            unsupported = true;
            break;
        }
        if (header.cupsWidth > WidestPage(header, runner.paperWidth())) {
            Message("ERROR: Page " + std::to_string(page + 1) + " is " +
                    std::to_string(header.cupsWidth) + " pixels wide; the paper takes " +
                    std::to_string(runner.paperWidth()));
            unsupported = true;
            break;
        }
        const PagePlacement placement =
            PlacementOf(header, static_cast<unsigned>(paper->rasterWidth),
                        static_cast<unsigned>(paper->rasterHeight));
        if (BeginPlacedPage(runner, header, pixels, placement, error) != 0) {
            failed = true;
            break;
        }
        ++page;
        Message("INFO: Printing page " + std::to_string(page));
        const std::size_t used = header.cupsWidth * (pixels == qvspool::PagePixels::Rgb8 ? 3 : 1);
        line.resize(used);
        unsigned y = 0;
        for (; y < header.cupsHeight && !gCancelled; ++y) {
            if (!ReadLine(raster.get(), header.cupsBytesPerLine, line, rest)) {
                break;
            }
            if (runner.WriteLine(
                    PlacedLine(std::span(line.data(), used), pixels, placement, placed), error) !=
                0) {
                failed = true;
                break;
            }
        }
        if (failed || gCancelled) {
            break;
        }
        if (y < header.cupsHeight) {
            Message("ERROR: The raster ends inside page " + std::to_string(page) + " (line " +
                    std::to_string(y) + " of " + std::to_string(header.cupsHeight) + ")");
            shortPage = true;
            break;
        }
        if (runner.EndPage(error) != 0) {
            failed = true;
            break;
        }
        if (!plan.sendAgain) {
            Message("PAGE: " + std::to_string(page) + " 1");
        }
    }
    if (!failed && !unsupported && !shortPage && !gCancelled &&
        runner.SendKept([] { return gCancelled != 0; },
                        [](int sent) { Message("PAGE: " + std::to_string(sent) + " 1"); },
                        error) != 0) {
        // A cancel stops the filter under the pages: that is no failure.
        failed = !gCancelled;
    }
    if (unsupported || shortPage) {
        // Stopped inside the job: the printer gets the padding and the job's end.
        EndFeed(runner, true, true);
        return 1;
    }
    if (failed) {
        // rasterfilter stopped reading: its status and message tell why.
        Message("ERROR: " + error);
        const int status = EndFeed(runner, false, true);
        Message("ERROR: The raster filter failed with status " + std::to_string(status));
        return 1;
    }
    if (gCancelled) {
        EndFeed(runner, true, false);
        Message("INFO: Job cancelled");
        return 0;
    }
    const int status = EndFeed(runner, false, false);
    if (status != 0) {
        Message("ERROR: The raster filter failed with status " + std::to_string(status));
        return 1;
    }
    return 0;
}

}  // namespace qvcups
