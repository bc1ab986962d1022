#include "output/page_stream.h"

#include "filter_base/job_outcome.h"
#include "filter_base/output_sink.h"
#include "output/blank_page.h"
#include "output/page_body.h"
#include "output/page_header.h"
#include "output/pixel_kernels.h"
#include "settings/error_report.h"

namespace {

constexpr std::size_t kRgbBytes = 3;

// The runs kept back; the storage stays from page to page.
RunStore keptRuns;

}  // namespace

int PageStream::Begin(FilterJob* job, PageState* page) {
    job_ = job;
    page_ = page;
    const std::size_t width = job->pageWidth > 0 ? static_cast<std::size_t>(job->pageWidth) : 0;
    stride_ = kRgbBytes * width;
    const std::int64_t pageBytes = std::int64_t{job->pageHeight} * job->bytesPerLine;
    blankTest_ =
        BlankPagesDropped(job, page) && pageBytes >= static_cast<std::int64_t>(kSmallestBlankPage);
    white_ = true;
    // A page flagged blank by someone else (without the test) gets its header but no body.
    body_ = blankTest_ || (page->flags & kPageBlank) == 0;
    // Decided from the header this page will have if it is printed: should that header fail
    // to go out, so does everything after it.
    const std::uint32_t next = page->work != nullptr ? page->work->pageHeaderCount + 1 : 1;
    turned_ = TurnedSide(*job, next);
    keep_ = blankTest_ || turned_;
    sent_ = false;
    keptRuns.Clear();
    if (!blankTest_) {
        WritePageHeader(job, page);
    }
    return body_ ? runs_.Begin(*job, turned_, this) : 0;
}

int PageStream::Add(std::uint8_t* lines, int count) {
    if (!body_) {
        return 0;
    }
    if (blankTest_ && white_ &&
        !kernels::AllWhite(lines, static_cast<std::size_t>(count) * stride_)) {
        white_ = false;
        WritePageHeader(job_, page_);
        if (!turned_) {
            keep_ = false;
            const int status = keptRuns.WriteAll(false);
            if (status != 0) {
                return status;
            }
        }
    }
    for (int k = 0; k < count; ++k) {
        std::uint8_t* line = lines + static_cast<std::size_t>(k) * stride_;
        page_->currentLine = line;
        const int status = runs_.Add(line);
        if (status != 0) {
            return status;
        }
    }
    // The printer starts on a page as soon as its first lines arrive, not when the output
    // buffer happens to fill.
    if (!sent_ && !keep_ && !(blankTest_ && white_)) {
        sent_ = true;
        return FlushOutput();
    }
    return 0;
}

int PageStream::Finish() {
    if (!body_) {
        return 0;
    }
    const int status = runs_.End();
    if (status != 0) {
        return status;
    }
    if (blankTest_ && white_) {
        page_->flags |= kPageBlank;
        keptRuns.Clear();
        return 0;
    }
    return keep_ ? keptRuns.WriteAll(turned_) : 0;
}

int PageStream::TakeRun(std::uint8_t* coded, std::size_t length, std::uint32_t lines) {
    if (!keep_) {
        return WriteRun(coded, length, lines);
    }
    if (!keptRuns.Keep(coded, length, lines)) {
        PrintError(kErrNoMemory, nullptr);
        RecordJobFailure(kErrNoMemory);
        return kErrNoMemory;
    }
    return 0;
}
