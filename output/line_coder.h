// The line coder: one raster line as a PWG record.
#pragma once

#include <cstdint>

struct LineCoder {
    std::int32_t lineBytes;    // bytes of a line
    std::int32_t repeatCount;  // lines the record stands for (1 to 256)
    std::int32_t pixelBytes;   // bytes of a pixel (1 grey, 3 colour; at least 1)
    std::uint8_t* outBuffer;   // grown as needed; the caller frees it
    std::uint32_t outCapacity;
};

// Codes the line into coder->outBuffer: the repeat byte, then runs of repeated pixels and of
// literal pixels. Returns the coded length (repeat byte included), or -1 when the buffer cannot
// be obtained (the coder is left as it was).
int CompressLine(LineCoder* coder, const std::uint8_t* line);
