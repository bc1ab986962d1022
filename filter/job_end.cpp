#include "filter/job_end.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "filter/printer_ops.h"
#include "filter_base/copy_spool.h"
#include "filter_base/job_outcome.h"
#include "filter_base/output_sink.h"
#include "filter_base/termination.h"

namespace {

constexpr std::size_t kNulPaddingSize = 5768;
constexpr std::array<std::uint8_t, kNulPaddingSize> kNulPadding{};

}  // namespace

void WriteNulPadding() {
    WriteOutput(kNulPadding.data(), kNulPadding.size());
}

int EndStartedJob() {
    // A print may have been in progress: its spool file is of no use any more.
    RemoveSpoolFile();
    const bool terminated = TerminationRequested();
    if (!OutputStopped()) {
        if (!terminated) {
            // After the last page nothing is left to cut short, but a request now still bounds
            // the time the footer may take.
            InstallTerminationHandler();
        }
        if (terminated || JobFailureStatus() != 0) {
            // The page stopped halfway: the padding ends its raster so the printer is left clean.
            WriteNulPadding();
        }
        if (gPrinterOps.endJob != nullptr) {
            gPrinterOps.endJob();
        }
        FlushOutput();
    }
    IgnoreTermination();
    ClearPrinterOps();
    if (JobFailureStatus() != 0) {
        return JobFailureStatus();
    }
    if (terminated) {
        return 0;
    }
    std::fputs("INFO: The printer is ready to print.\n", stderr);
    return IncompleteJobStatus();
}
