// PDF and PostScript: Ghostscript renders the pages at the raster size of the job's paper, and
// the job runner takes its page stream.

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include "printer_app/app.h"
#include "printer_app/print_job.h"
#include "spool_common/ghostscript_command.h"
#include "spool_common/rendering.h"

namespace qvapp {
namespace {

// page-ranges as PAPPL gives it, one range, as Ghostscript's page list; empty for all pages.
std::string PageList(const pappl_pr_options_t& options) {
    if (options.first_page <= 1 && options.last_page >= static_cast<unsigned>(INT_MAX)) {
        return {};
    }
    std::string list = std::to_string(std::max(options.first_page, 1U)) + "-";
    if (options.last_page < static_cast<unsigned>(INT_MAX)) {
        list += std::to_string(options.last_page);
    }
    return list;
}

bool Abort(pappl_job_t* job, const std::string& reason, pappl_jreason_t why) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", reason.c_str());
    papplJobSetMessage(job, "%s", reason.c_str());
    papplJobSetReasons(job, why, PAPPL_JREASON_NONE);
    return false;
}

}  // namespace

bool RenderDocument(pappl_job_t* job, pappl_device_t* device, void* data) {
    (void)data;
    // A job cancelled just before it started has lost its document, and PAPPL 1.3 runs it all
    // the same: it ends cancelled, as asked.
    const char* filename = papplJobGetFilename(job);
    if (filename == nullptr) {
        papplJobCancel(job);
        return true;
    }
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, true);
    if (options == nullptr) {
        return Abort(job, "Out of memory.", PAPPL_JREASON_ERRORS_DETECTED);
    }
    std::string error;
    std::unique_ptr<PrintJob> print =
        PrintJob::Start(job, *options, device, PrintJob::Copies::ByPolicy, error, false);
    qvspool::RenderRequest render;
    render.document = filename;
    render.pageList = PageList(*options);
    papplJobDeletePrintOptions(options);
    if (!print) {
        return Abort(job, error, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    }
    render.width = print->paperWidth();
    render.height = print->paperHeight();

    // The server's sockets and the printer's device stay with the server.
    qvspool::Rendering rendering;
    if (rendering.Start(render, print->folder(), error) != 0) {
        return Abort(job, error + ".", PAPPL_JREASON_ERRORS_DETECTED);
    }
    // Ghostscript's first page takes longer than the filter's start; the rendering's end stops
    // Ghostscript when the filter cannot start.
    if (print->StartFilter(error) != 0) {
        return Abort(job, error, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    }
    for (const pid_t gs : rendering.pids()) {
        print->Watch(gs);
    }

    std::string failure;
    const qvspool::StreamEnd end = print->ReadPages(rendering.pageFds(), failure);
    switch (end) {
        case qvspool::StreamEnd::Done:
        case qvspool::StreamEnd::Stopped:
            failure.clear();
            break;
        case qvspool::StreamEnd::Malformed:
            failure = "Ghostscript's pages could not be read.";
            break;
        case qvspool::StreamEnd::TooWide:
            failure = "Ghostscript's page " + std::to_string(print->pagesIn() + 1) +
                      " is wider than the paper.";
            break;
        case qvspool::StreamEnd::CutShort:
            failure = "Ghostscript ended in the middle of a page.";
            break;
        case qvspool::StreamEnd::Failed:
            break;
    }
    if (!failure.empty() || print->stopped()) {
        rendering.Stop();
    }
    for (const pid_t gs : rendering.pids()) {
        print->Unwatch(gs);
    }
    const int status = rendering.Wait();
    // A group that failed leaves the other's pages out of order: the document is at fault.
    if (end == qvspool::StreamEnd::Malformed && rendering.groups() > 1 && status != 0 &&
        !qvspool::EndedByUs(status)) {
        failure.clear();
    }
    const int pages = print->pagesIn();
    const bool rendered = status == 0;
    // The copies go once the whole document is rendered.
    if (failure.empty() && rendered && pages > 0 && !print->stopped() &&
        print->SendKept(0, failure) != 0 && print->stopped()) {
        failure.clear();
    }

    if (print->canceled()) {
        print->Cancel();
        return true;
    }
    if (print->stoppedBySystem()) {
        print->Cancel();
        return Abort(job, print->StopReason(), PAPPL_JREASON_ABORTED_BY_SYSTEM);
    }
    if (failure.empty() && (!rendered || pages == 0)) {
        const std::string messages = rendering.Messages();
        failure = "The document could not be read" +
                  (messages.empty() ? std::string(".") : ": " + messages);
        print->Cancel();
        return Abort(job, failure, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
    }
    if (!failure.empty()) {
        print->Cancel();
        return Abort(job, failure, PAPPL_JREASON_ERRORS_DETECTED);
    }
    if (print->Finish(error) != 0) {
        return Abort(job, error, PAPPL_JREASON_ERRORS_DETECTED);
    }
    return true;
}

}  // namespace qvapp
