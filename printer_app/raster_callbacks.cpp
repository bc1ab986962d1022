// PAPPL's raster interface (PWG and Apple raster, JPEG, PNG): every page goes to the job runner,
// whose copy policy holds for raster documents as for the documents the application renders.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "printer_app/app.h"
#include "printer_app/print_job.h"

namespace qvapp {
namespace {

PrintJob* JobOf(pappl_job_t* job) {
    return static_cast<PrintJob*>(papplJobGetData(job));
}

// Ends the job's feed after a failure: the reason becomes the job-state-message.
bool Fail(pappl_job_t* job, const std::string& reason, pappl_jreason_t why) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", reason.c_str());
    papplJobSetMessage(job, "%s", reason.c_str());
    papplJobSetReasons(job, why, PAPPL_JREASON_NONE);
    delete JobOf(job);
    papplJobSetData(job, nullptr);
    return false;
}

// A feed call that failed: after the time limit or at a server stop that is why (the filter was
// told to end).
bool FeedFailed(pappl_job_t* job, const PrintJob& print, const std::string& error) {
    if (print.stoppedBySystem()) {
        return Fail(job, print.StopReason(), PAPPL_JREASON_ABORTED_BY_SYSTEM);
    }
    return Fail(job, error, PAPPL_JREASON_ERRORS_DETECTED);
}

// PAPPL hands over a raster document's own page header only when the page is 8-bit; other pages
// come with the header it made for the job, and their lines are not what that header says.
// Images it decodes itself always come with its own header.
bool DocumentHeaderGiven(pappl_job_t* job, const pappl_pr_options_t& options) {
    const char* format = papplJobGetFormat(job);
    if (format == nullptr ||
        (std::strcmp(format, "image/pwg-raster") != 0 && std::strcmp(format, "image/urf") != 0)) {
        return true;
    }
    pappl_pr_options_t* own = papplJobCreatePrintOptions(
        job, static_cast<unsigned>(std::max(papplJobGetImpressions(job), 0)), false);
    if (own == nullptr) {
        return true;
    }
    const bool same = std::memcmp(&own->header, &options.header, sizeof own->header) == 0;
    papplJobDeletePrintOptions(own);
    return !same;
}

// The widest page taken: the paper's raster, or the media's width at the page's resolution
// where that is a little wider. Wider pages are refused before any line is read.
unsigned WidestPage(const PrintJob& print, const pappl_pr_options_t& options) {
    const unsigned media = static_cast<unsigned>(
        static_cast<unsigned long long>(std::max(options.media.size_width, 0)) *
        options.header.HWResolution[0] / 2540);
    return std::max(print.paperWidth(), media) + 1;
}

bool CopiesByPappl(pappl_job_t* job) {
    const char* format = papplJobGetFormat(job);
    return format != nullptr &&
           (std::strcmp(format, "image/jpeg") == 0 || std::strcmp(format, "image/png") == 0);
}

}  // namespace

bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    std::string error;
    std::unique_ptr<PrintJob> print = PrintJob::Start(
        job, *options, device,
        CopiesByPappl(job) ? PrintJob::Copies::ByPappl : PrintJob::Copies::ByPolicy, error);
    if (!print) {
        return Fail(job, error, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    }
    papplJobSetData(job, print.release());
    return true;
}

bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned page) {
    (void)device;
    PrintJob* print = JobOf(job);
    if (print == nullptr) {
        return false;
    }
    if (print->canceled()) {
        return true;
    }
    if (print->stoppedBySystem()) {
        return Fail(job, print->StopReason(), PAPPL_JREASON_ABORTED_BY_SYSTEM);
    }
    const cups_page_header2_t& header = options->header;
    if (!DocumentHeaderGiven(job, *options)) {
        return Fail(job,
                    "Page " + std::to_string(page) +
                        " of the document is not 8-bit raster (1-bit pages are not printed).",
                    PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    }
    if (header.cupsWidth > WidestPage(*print, *options)) {
        return Fail(job,
                    "Page " + std::to_string(page) + " is " + std::to_string(header.cupsWidth) +
                        " pixels wide; the paper takes " + std::to_string(print->paperWidth()) +
                        ".",
                    PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
    }
    const bool grey = header.cupsNumColors == 1 && (header.cupsColorSpace == CUPS_CSPACE_SW ||
                                                    header.cupsColorSpace == CUPS_CSPACE_W);
    const bool rgb = header.cupsNumColors == 3 && (header.cupsColorSpace == CUPS_CSPACE_SRGB ||
                                                   header.cupsColorSpace == CUPS_CSPACE_RGB ||
                                                   header.cupsColorSpace == CUPS_CSPACE_ADOBERGB);
    if (header.cupsBitsPerColor != 8 || (!grey && !rgb)) {
        return Fail(job,
                    "The document's raster (" + std::to_string(header.cupsBitsPerPixel) +
                        " bits per pixel, colour space " + std::to_string(header.cupsColorSpace) +
                        ") is not 8-bit sGray or sRGB.",
                    PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    }
    std::string error;
    if (print->BeginPage(header.cupsWidth, header.cupsHeight,
                         grey ? qvspool::PagePixels::Grey8 : qvspool::PagePixels::Rgb8,
                         error) != 0) {
        return FeedFailed(job, *print, error);
    }
    return true;
}

bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned y, const unsigned char* line) {
    (void)device;
    (void)y;
    PrintJob* print = JobOf(job);
    if (print == nullptr) {
        return false;
    }
    if (print->canceled() || print->stoppedBySystem()) {
        // The end of the page stops the job.
        return true;
    }
    std::string error;
    const std::size_t bytes = options->header.cupsBytesPerLine;
    if (print->WriteLine({line, bytes}, error) != 0) {
        return FeedFailed(job, *print, error);
    }
    return true;
}

bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                   unsigned page) {
    (void)device;
    PrintJob* print = JobOf(job);
    if (print == nullptr) {
        return false;
    }
    if (print->canceled()) {
        return true;
    }
    if (print->stoppedBySystem()) {
        return Fail(job, print->StopReason(), PAPPL_JREASON_ABORTED_BY_SYSTEM);
    }
    // PAPPL ends a page whose data stopped short as if it were whole.
    if (print->linesWritten() < options->header.cupsHeight) {
        return Fail(job,
                    "The document ends inside page " + std::to_string(page) + " (" +
                        std::to_string(print->linesWritten()) + " of " +
                        std::to_string(options->header.cupsHeight) + " lines).",
                    PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
    }
    std::string error;
    // PAPPL counts the page; the filter prints it as many times as it makes copies.
    if (print->EndPage(print->filterCopies() - 1, error) != 0) {
        return FeedFailed(job, *print, error);
    }
    return true;
}

bool RasterEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    (void)options;
    (void)device;
    std::unique_ptr<PrintJob> print(JobOf(job));
    papplJobSetData(job, nullptr);
    if (!print) {
        return false;
    }
    if (print->canceled()) {
        print->Cancel();
        return true;
    }
    if (print->stoppedBySystem()) {
        print->Cancel();
        Fail(job, print->StopReason(), PAPPL_JREASON_ABORTED_BY_SYSTEM);
        return false;
    }
    std::string error;
    // Pages kept for the copies go now, in their order; PAPPL has counted the document's pages.
    if (print->SendKept(print->pagesIn(), error) != 0) {
        if (print->canceled()) {
            print->Cancel();
            return true;
        }
        const bool bySystem = print->stoppedBySystem();
        print->Cancel();
        if (bySystem) {
            Fail(job, print->StopReason(), PAPPL_JREASON_ABORTED_BY_SYSTEM);
            return false;
        }
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
        papplJobSetMessage(job, "%s", error.c_str());
        papplJobSetReasons(job, PAPPL_JREASON_ERRORS_DETECTED, PAPPL_JREASON_NONE);
        return false;
    }
    if (print->Finish(error) != 0) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
        papplJobSetMessage(job, "%s", error.c_str());
        papplJobSetReasons(job, PAPPL_JREASON_ERRORS_DETECTED, PAPPL_JREASON_NONE);
        return false;
    }
    return true;
}

}  // namespace qvapp
