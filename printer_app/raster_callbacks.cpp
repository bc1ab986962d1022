// PAPPL's raster interface (PWG and Apple raster, JPEG, PNG): every page goes through the job's
// raster feed to rasterfilter.

#include <cstring>
#include <memory>
#include <string>

#include "app.h"
#include "print_job.h"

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
        CopiesByPappl(job) ? PrintJob::Copies::ByPappl : PrintJob::Copies::ByFilter, error);
    if (!print) {
        return Fail(job, error, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    }
    papplJobSetData(job, print.release());
    return true;
}

bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned page) {
    (void)device;
    (void)page;
    PrintJob* print = JobOf(job);
    if (print == nullptr) {
        return false;
    }
    if (print->canceled()) {
        return true;
    }
    const cups_page_header2_t& header = options->header;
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
        return Fail(job, error, PAPPL_JREASON_ERRORS_DETECTED);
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
    if (print->canceled()) {
        return true;
    }
    std::string error;
    const std::size_t bytes = options->header.cupsBytesPerLine;
    if (print->WriteLine({line, bytes}, error) != 0) {
        return Fail(job, error, PAPPL_JREASON_ERRORS_DETECTED);
    }
    return true;
}

bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                   unsigned page) {
    (void)options;
    (void)device;
    (void)page;
    PrintJob* print = JobOf(job);
    if (print == nullptr) {
        return false;
    }
    if (print->canceled()) {
        return true;
    }
    std::string error;
    // PAPPL counts the page; the filter prints it as many times as the job has copies.
    if (print->EndPage(print->filterCopies() - 1, error) != 0) {
        return Fail(job, error, PAPPL_JREASON_ERRORS_DETECTED);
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
    std::string error;
    if (print->Finish(error) != 0) {
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", error.c_str());
        papplJobSetMessage(job, "%s", error.c_str());
        papplJobSetReasons(job, PAPPL_JREASON_ERRORS_DETECTED, PAPPL_JREASON_NONE);
        return false;
    }
    return true;
}

}  // namespace qvapp
