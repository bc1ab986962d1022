// The records that the filter and its printer operations share.
#pragma once

#include <cstdint>

#include "settings/param_table.h"

struct FilterJob {
    int input;                  // descriptor of the PPM page stream (0: standard input)
    const char* paperInfoPath;  // -pi
    const char* rcPath;         // -rc
    std::int16_t mediaType;
    std::int16_t resolution;
    std::int16_t paperCode;
    std::int16_t paperWidth;    // points
    std::int16_t paperHeight;   // points
    std::int16_t pageWidth;     // pixels
    std::int16_t pageHeight;    // lines
    std::int32_t bytesPerLine;  // pageWidth * 3
    std::int16_t inputSlot;
    std::int16_t copies;
    std::int16_t colorMode;  // 0 mono, 1 full colour, 2 auto
    std::int16_t collate;
    std::int16_t duplex;  // 0 off, 1 short edge, 2 long edge
    // The job's own settings record: read from rcPath, then looked at by the printer operations.
    RcInfo settings;
};

struct JobWork {
    std::uint32_t pageHeaderCount;  // page headers written in this job
};

constexpr std::uint16_t kPageBlank = 0x0001;  // PageState.flags: page dropped as blank

struct PageState {
    std::int16_t bandHeight;
    std::uint8_t* currentLine;
    JobWork* work;
    std::uint16_t flags;
};

// Every operation but endJob returns a status whose low 16 bits are 0 on success.
using PageOp = int (*)(FilterJob*, PageState*);
using JobEndOp = int (*)();

struct PrinterOps {
    PageOp startJob;
    JobEndOp endJob;
    PageOp startPage;
    PageOp endPage;
    PageOp outputBand;
    PageOp extra;
};
