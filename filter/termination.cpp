#include "termination.h"

#include <signal.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "filter_job.h"
#include "job_loop.h"
#include "output_sink.h"
#include "page_input.h"

namespace {

constexpr std::size_t kNulPaddingSize = 5768;
constexpr std::array<std::uint8_t, kNulPaddingSize> kNulPadding{};

volatile std::sig_atomic_t terminationRequested = 0;

void SetTerminationAction(void (*action)(int)) {
    struct sigaction request {};
    request.sa_handler = action;
    sigemptyset(&request.sa_mask);
    // No SA_RESTART: a read blocked on page data must return so the request is seen at once.
    request.sa_flags = 0;
    sigaction(SIGTERM, &request, nullptr);
}

}  // namespace

void OnTerminate(int /*signalNumber*/) {
    terminationRequested = 1;
}

void InstallTerminationHandler() {
    SetTerminationAction(OnTerminate);
}

void IgnoreTermination() {
    SetTerminationAction(SIG_IGN);
}

bool TerminationPending() {
    return terminationRequested != 0;
}

void HonourTermination() {
    if (terminationRequested == 0) {
        return;
    }
    IgnoreTermination();
    // Acted on once: the footer's own safe points, if any, must not start over.
    terminationRequested = 0;
    // What is buffered goes first, then the padding that ends the raster, then the footer.
    WriteNulPadding();
    if (gPrinterOps.endJob != nullptr) {
        gPrinterOps.endJob();
    }
    FlushOutput();
    FreeBandBuffer();
    RemoveSpoolFile();
    std::exit(OutputFailureStatus());
}

void WriteNulPadding() {
    WriteOutput(kNulPadding.data(), kNulPadding.size());
}
