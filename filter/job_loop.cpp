#include "job_loop.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>

#include "error_report.h"
#include "output_sink.h"
#include "page_input.h"
#include "pjl_framing.h"
#include "printer_ops.h"
#include "temp_file.h"
#include "termination.h"

PrinterOps gPrinterOps{};

int copyCount = 1;
int copyIndex = 0;
int spoolFd = -1;
char spoolPath[kSpoolPathSize] = {};

namespace {

// Ends a job that has begun: footer, flush, operations cleared. The result is the exit status.
int EndStartedJob() {
    // Another page may have been in progress: its spool file is of no use any more.
    RemoveSpoolFile();
    if (OutputFailureStatus() == kErrPrintPhase) {
        // The connection is gone; nothing more can reach the printer.
        ClearPrinterOps();
        return kErrPrintPhase;
    }
    if (OutputFailureStatus() != 0) {
        // The page stopped halfway: the padding ends its raster so the printer is left clean.
        WriteNulPadding();
    }
    EndJob();
    FlushOutput();
    ClearPrinterOps();
    if (OutputFailureStatus() != 0) {
        return OutputFailureStatus();
    }
    std::fputs("INFO: The printer is ready to print.\n", stderr);
    return 0;
}

}  // namespace

void RemoveSpoolFile() {
    if (spoolFd < 0) {
        return;
    }
    close(spoolFd);
    std::remove(spoolPath);
    spoolFd = -1;
}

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
    // From here to the next page a request is ignored; one that came during the page is
    // acted on now.
    IgnoreTermination();
    HonourTermination();
    return status;
}

int RunJob(FilterJob* job) {
    PageState page{};
    int status = SetPrinterOps();
    if (status != 0) {
        std::fputs("ERROR: Setting function table failed!\n", stderr);
        return status;
    }
    status = AllocJobWork(&page);
    if (status != 0) {
        ClearPrinterOps();
        std::fputs("molloc fasle\n", stderr);
        return status;
    }
    const std::unique_ptr<JobWork> work(page.work);

    int pagesRead = 0;
    bool printFailed = false;
    while (!printFailed) {
        const int header = ReadPpmHeader(job->input);
        if (header == -1) {
            PrintError(kErrPrintPhase, nullptr);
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
        const bool uncollated = job->collate == 0 && copyCount > 1;
        for (copyIndex = 0; copyIndex < copyCount; ++copyIndex) {
            if (uncollated) {
                if (copyIndex == 0) {
                    spoolFd = CreateTempFile(spoolPath, kSpoolPathSize);
                    if (spoolFd < 0) {
                        std::fputs("ERROR: Unable to create a temporay file\n", stderr);
                    }
                } else if (spoolFd >= 0) {
                    lseek(spoolFd, 0, SEEK_SET);
                }
            }
            status = BeginPage(job, pagesRead * copyCount + copyIndex + 1, &page);
            if (status != 0) {
                printFailed = true;
                break;
            }
            status = ReadPage(job, &page);
            FinishPage(job, &page);
            if (uncollated && copyIndex == copyCount - 1) {
                RemoveSpoolFile();
            }
            if (status != 0 || OutputFailureStatus() != 0) {
                printFailed = true;
                break;
            }
        }
        if (!printFailed) {
            ++pagesRead;
        }
    }
    copyIndex = 0;

    if (printFailed || pagesRead > 0) {
        return EndStartedJob();
    }
    ClearPrinterOps();
    std::fputs("ERROR: No pages found!\n", stderr);
    return 1;
}
