/*
 * Replaces the printer output with operations that log each call and write short markers, so a
 * test can check the order of calls as well as the bytes sent. SetPrinterOps fills gPrinterOps,
 * and the job loop calls through that table. Each operation takes a snapshot with Record and
 * appends it to gRecording.calls; several then return a status the test chose. Because one global
 * holds both the log and those statuses, ResetRecording must come before a test sets them.
 */
#include "tests/filter/recording_ops.h"

#include <algorithm>
#include <filesystem>

#include "filter/printer_ops.h"
#include "filter_base/band_buffer.h"
#include "filter_base/copy_spool.h"
#include "filter_base/job_outcome.h"
#include "filter_base/output_sink.h"
#include "output/pjl_framing.h"

namespace filtertest {

Recording gRecording;

void ResetRecording() {
    gRecording = Recording{};
}

std::vector<std::string> RecordedOps() {
    std::vector<std::string> ops;
    for (const RecordedCall& call : gRecording.calls) {
        ops.push_back(call.op);
    }
    return ops;
}

namespace {

RecordedCall Record(const char* op) {
    RecordedCall call;
    call.op = op;
    call.copyIndex = copyIndex;
    call.spoolOpen = spoolFd >= 0;
    // The path is copied only while the spool is open, so a leftover path from an earlier spool is
    // not logged.
    if (call.spoolOpen) {
        call.spoolPath = spoolPath;
    }
    // Without a band buffer firstByte stays 0, which looks the same as a buffer that starts with a
    // zero byte.
    if (bandBuffer != nullptr) {
        call.firstByte = bandBuffer[0];
    }
    if (!gRecording.watchDir.empty()) {
        for (const auto& entry : std::filesystem::directory_iterator(gRecording.watchDir)) {
            call.listing.push_back(entry.path().string());
        }
        // Directory iteration has no fixed order, so sorting lets tests compare listings directly.
        std::sort(call.listing.begin(), call.listing.end());
    }
    return call;
}

int RecordStartPage(FilterJob* /*job*/, PageState* /*page*/) {
    gRecording.calls.push_back(Record("startPage"));
    WriteOutput("<page>", 6);
    return gRecording.startPageStatus;
}

int RecordOutputBand(FilterJob* job, PageState* page) {
    RecordedCall call = Record("outputBand");
    // With 6 bytes per line and a band height of 2 this gives 12 bytes. Unlike Record, the copy
    // below needs a band buffer that is not null.
    const std::size_t size =
        static_cast<std::size_t>(job->bytesPerLine) * static_cast<std::size_t>(page->bandHeight);
    call.band.assign(bandBuffer, bandBuffer + size);
    gRecording.calls.push_back(call);
    WriteOutput(bandBuffer, size);
    // The failure is noted after the band is logged and written, and independently of the returned
    // status, so a test can combine the two.
    if (gRecording.outputFailure != 0) {
        RecordJobFailure(gRecording.outputFailure);
    }
    return gRecording.outputBandStatus;
}

int RecordEndPage(FilterJob* /*job*/, PageState* /*page*/) {
    gRecording.calls.push_back(Record("endPage"));
    return 0;
}

}  // namespace

}  // namespace filtertest

using filtertest::gRecording;

// The operation table lives here instead of in printer_ops.cpp, so the printer output is not
// linked in.
PrinterOps gPrinterOps{};

int StartJob(FilterJob* job, PageState* page) {
    gRecording.calls.push_back(filtertest::Record("startJob"));
    WriteOutput("<job>", 5);
    // One band covers the whole page, and RecordOutputBand takes its size from this height.
    // page->work must already be set for the next line.
    page->bandHeight = job->pageHeight;
    page->work->pageHeaderCount = 0;
    return gRecording.startJobStatus;
}

int EndJob() {
    gRecording.calls.push_back(filtertest::Record("endJob"));
    WriteOutput("<end>", 5);
    return 0;
}

int SetPrinterOps() {
    // A chosen failure leaves gPrinterOps as it was.
    if (gRecording.setOpsStatus != 0) {
        return gRecording.setOpsStatus;
    }
    // The initialisers go by position: the end of the page comes before the band operation here,
    // although it is called after it.
    gPrinterOps = PrinterOps{StartJob,
                             EndJob,
                             filtertest::RecordStartPage,
                             filtertest::RecordEndPage,
                             filtertest::RecordOutputBand,
                             nullptr};
    return 0;
}

void ClearPrinterOps() {
    gPrinterOps = PrinterOps{};
}

// The recording operations take whole bands.
bool PagesStreamed() {
    return false;
}
