// A recording set of printer operations for the job-loop tests.
//
// recording_ops.cpp defines SetPrinterOps, ClearPrinterOps, PagesStreamed, StartJob and EndJob, so
// a test program that links it runs the real job loop against these operations instead of the
// printer output (the library's own definitions are then never pulled from the archive).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filter_base/filter_job.h"

namespace filtertest {

struct RecordedCall {
    std::string op;                    // "startJob", "startPage", "outputBand", "endPage", "endJob"
    int copyIndex = 0;                 // copyIndex of the job loop at the call
    std::uint8_t firstByte = 0;        // bandBuffer[0] (startPage, outputBand)
    std::vector<std::uint8_t> band;    // the whole band (outputBand)
    bool spoolOpen = false;            // spoolFd of the job loop was open
    std::string spoolPath;             // spoolPath of the job loop while open
    std::vector<std::string> listing;  // the files in Recording.watchDir at the call
};

struct Recording {
    std::vector<RecordedCall> calls;
    int startJobStatus = 0;
    int startPageStatus = 0;
    int outputBandStatus = 0;
    int outputFailure = 0;  // when not 0, outputBand records this output failure
    int setOpsStatus = 0;   // what SetPrinterOps returns
    std::string watchDir;   // folder whose files each call records
};

extern Recording gRecording;

// Forgets the calls and restores every status to success.
void ResetRecording();

// The ops of the recorded calls, in order.
std::vector<std::string> RecordedOps();

}  // namespace filtertest
