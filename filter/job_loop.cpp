#include "filter/job_loop.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>

#include "filter/job_end.h"
#include "filter/page_input.h"
#include "filter/printer_ops.h"
#include "filter_base/copy_spool.h"
#include "filter_base/job_outcome.h"
#include "filter_base/output_sink.h"
#include "filter_base/termination.h"
#include "output/pjl_framing.h"
#include "settings/error_report.h"

namespace {

// Prints the current input page copyCount times; false when the job must end (a failed
// print, a failed output or a termination request).
bool PrintCopies(FilterJob* job, PageState* page, int pagesRead) {
    const bool uncollated = job->collate == 0 && copyCount > 1;
    for (copyIndex = 0; copyIndex < copyCount; ++copyIndex) {
        if (uncollated) {
            if (copyIndex == 0) {
                spoolFd = CreateTempFile(spoolPath, kSpoolPathSize);
                if (spoolFd < 0) {
                    // The misspelling is deliberate: the text is fixed on the side that reads it.
                    std::fputs("ERROR: Unable to create a temporay file\n", stderr);
                }
            } else if (spoolFd >= 0) {
                lseek(spoolFd, 0, SEEK_SET);
            }
        }
        int status = BeginPage(job, pagesRead * copyCount + copyIndex + 1, page);
        if (status == 0) {
            status = ReadPage(job, page);
            FinishPage(job, page);
            if (uncollated && copyIndex == copyCount - 1) {
                RemoveSpoolFile();
            }
        }
        if (TerminationRequested() || JobFailureStatus() != 0) {
            return false;
        }
        if (status != 0) {
            // Prints or pages of the job are lost.
            RecordIncompleteJob(1);
            return false;
        }
    }
    return true;
}

}  // namespace

int AllocJobWork(PageState* page) {
    page->work = new (std::nothrow) JobWork{};
    return page->work != nullptr ? 0 : 1;
}

int BeginPage(FilterJob* job, int printNumber, PageState* page) {
    InstallTerminationHandler();
    if (printNumber == 1) {
        const int status = StartJob(job, page);
        if (status != 0) {
            std::fputs("ERROR: Initializing printer for new job failed.\n", stderr);
            return status;
        }
    }
    return 0;
}

int FinishPage(FilterJob* job, PageState* page) {
    const int status = gPrinterOps.endPage != nullptr ? gPrinterOps.endPage(job, page) : 0;
    if (status == 0) {
        FlushOutput();
    }
    // From here to the next page a request is ignored; one that came during the page stays
    // recorded for the job loop.
    IgnoreTermination();
    return status;
}

int RunJob(FilterJob* job) {
    ClearJobOutcome();
    PageState page{};
    int status = SetPrinterOps();
    if (status != 0) {
        std::fputs("ERROR: Setting function table failed!\n", stderr);
        return status;
    }
    status = AllocJobWork(&page);
    if (status != 0) {
        ClearPrinterOps();
        // The misspelling is deliberate: the text is fixed on the side that reads it.
        std::fputs("molloc fasle\n", stderr);
        return status;
    }
    const std::unique_ptr<JobWork> work(page.work);

    int pagesRead = 0;
    bool begun = false;
    for (;;) {
        const int header = ReadPpmHeader(job->input, job->pageWidth, job->pageHeight);
        if (header == -1) {
            PrintError(kErrPrintPhase, nullptr);
            if (pagesRead > 0) {
                RecordIncompleteJob(kErrPrintPhase);
            }
            break;
        }
        if (header == 1) {
            break;
        }
        if (pagesRead == 0) {
            copyCount = job->copies;
            if (job->collate == 1 || copyCount < 2) {
                copyCount = 1;
            }
        }
        begun = true;
        if (!PrintCopies(job, &page, pagesRead)) {
            break;
        }
        ++pagesRead;
    }
    copyIndex = 0;

    if (begun) {
        return EndStartedJob();
    }
    ClearPrinterOps();
    std::fputs("ERROR: No pages found!\n", stderr);
    return 1;
}
