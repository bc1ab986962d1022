#include "termination.h"

#include <poll.h>
#include <signal.h>

#include <array>
#include <cerrno>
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

TerminationGate::TerminationGate() {
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, &previous_);
    waiting_ = previous_;
    sigdelset(&waiting_, SIGTERM);
}

TerminationGate::~TerminationGate() {
    // A request held back during the last read is delivered here; the caller's next safe
    // point acts on it.
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

void TerminationGate::WaitForInput(int fd) const {
    for (;;) {
        HonourTermination();
        pollfd input{fd, POLLIN, 0};
        // ppoll swaps the mask atomically: a request held back so far is delivered inside the
        // wait and ends it with EINTR.
        if (ppoll(&input, 1, nullptr, &waiting_) >= 0 || errno != EINTR) {
            // Data, the end, an error or a descriptor that cannot be polled: the read tells.
            return;
        }
    }
}

void WriteNulPadding() {
    WriteOutput(kNulPadding.data(), kNulPadding.size());
}
