#include "cups/pdf_filter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cups/filter_job.h"
#include "cups/ppd_writer.h"
#include "spool_common/ghostscript_command.h"
#include "spool_common/job_runner.h"
#include "spool_common/rendering.h"

namespace qvcups {
namespace {

constexpr std::size_t kCopyChunk = 1 << 20;

// Ghostscript seeks in a PDF, so a document on standard input is kept in a file first. 0, or 1
// with the reason (also when the job is cancelled meanwhile).
int KeepInput(int input, const std::string& path, std::string& error) {
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        error = "Cannot keep the document in " + path + ": " + std::strerror(errno);
        return 1;
    }
    std::vector<char> buffer(kCopyChunk);
    int result = 0;
    while (result == 0) {
        const ssize_t got = read(input, buffer.data(), buffer.size());
        if (Cancelled()) {
            error = "cancelled";
            result = 1;
        } else if (got < 0 && errno != EINTR) {
            error = std::string("Cannot read the document: ") + std::strerror(errno);
            result = 1;
        } else if (got == 0) {
            break;
        }
        for (ssize_t done = 0; result == 0 && done < got;) {
            const ssize_t put =
                write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (put < 0 && errno != EINTR) {
                error = "Cannot keep the document in " + path + ": " + std::strerror(errno);
                result = 1;
            }
            done += put > 0 ? put : 0;
        }
    }
    if (close(out) != 0 && result == 0) {
        error = "Cannot keep the document in " + path + ": " + std::strerror(errno);
        result = 1;
    }
    return result;
}

void PageMessage(int page) {
    Message("PAGE: " + std::to_string(page) + " 1");
}

// A job that cannot go on: the printer gets what it has with the job's end, CUPS the reason.
int Stop(FilterJob& job, const std::string& reason) {
    Message("ERROR: " + reason);
    job.EndFeed(true, true);
    return 1;
}

}  // namespace

int RunPdfFilter(int argc, char** argv) {
    FilterJob job;
    if (job.Prepare(argc, argv, kPdfFilterName) != 0) {
        return 1;
    }
    qvspool::JobRunner& runner = job.runner();
    std::string error;
    qvspool::RenderRequest render;
    render.document = job.file();
    if (render.document.empty()) {
        // Keeping the document takes longer than the filter's start: the filter goes first.
        if (job.StartFilter() != 0) {
            return 1;
        }
        render.document = runner.folder() + "/document.pdf";
        if (KeepInput(job.input(), render.document, error) != 0) {
            if (Cancelled()) {
                return job.EndCancelled();
            }
            return Stop(job, error);
        }
    }
    // The paper's raster size, as the print command renders it: the same pages every way in.
    // Page ranges are not given: pdftopdf has applied them.
    render.width = runner.paperWidth();
    render.height = runner.paperHeight();

    qvspool::Rendering rendering;
    if (rendering.Start(render, runner.folder(), error) != 0) {
        return Stop(job, error);
    }
    for (std::size_t group = 0; group < rendering.pids().size(); ++group) {
        ForwardCancel(group == 0 ? Forwarded::Renderer : Forwarded::SecondRenderer,
                      rendering.pids()[group]);
    }
    // Ghostscript's first page takes longer than the filter's start.
    if (!job.filterStarted() && job.StartFilter() != 0) {
        rendering.Stop();
        rendering.Wait();
        ForwardCancel(Forwarded::Renderer, 0);
        ForwardCancel(Forwarded::SecondRenderer, 0);
        return 1;
    }
    Message("INFO: Rendering the document");

    const bool sendAgain = runner.plan().sendAgain;
    std::string failure;
    const qvspool::StreamEnd end = runner.ReadPages(
        rendering.pageFds(), [] { return Cancelled(); },
        [sendAgain](int page) {
            if (!sendAgain) {
                PageMessage(page);
            }
        },
        failure);
    if (end != qvspool::StreamEnd::Done) {
        rendering.Stop();
    }
    const int gsStatus = rendering.Wait();
    ForwardCancel(Forwarded::Renderer, 0);
    ForwardCancel(Forwarded::SecondRenderer, 0);
    // The folder goes with the feed: Ghostscript's messages are read now.
    const std::string gsMessages = gsStatus != 0 ? rendering.Messages() : "";

    if (end == qvspool::StreamEnd::Done && gsStatus == 0 && !Cancelled() &&
        runner.SendKept([] { return Cancelled(); }, PageMessage, failure) != 0 && !Cancelled()) {
        return job.EndFilterFailed(failure);
    }
    if (Cancelled()) {
        return job.EndCancelled();
    }
    if (end == qvspool::StreamEnd::Failed) {
        // rasterfilter stopped reading: its status and message tell why.
        return job.EndFilterFailed(failure);
    }
    // Ghostscript ended by this filter's signal or a closed pipe has nothing to tell.
    if (gsStatus != 0 && !qvspool::EndedByUs(gsStatus)) {
        return Stop(job, "Ghostscript could not render the document (status " +
                             std::to_string(gsStatus) + ")" +
                             (gsMessages.empty() ? "" : ": " + gsMessages));
    }
    if (end != qvspool::StreamEnd::Done) {
        return Stop(job, "Ghostscript's pages could not be read: " + failure);
    }
    if (runner.pagesIn() == 0) {
        return Stop(job, "The document has no pages");
    }
    return job.EndDone();
}

}  // namespace qvcups
