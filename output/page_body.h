// Line coding of the page body.
#pragma once

#include <cstdint>

#include "filter_job.h"

struct LineCoder {
    std::int32_t lineBytes;
    std::int32_t repeatCount;
    std::int32_t pixelBytes;
    std::uint8_t* outBuffer;
    std::uint32_t outCapacity;
};

int OutputBand(FilterJob* job, PageState* page);
// Returns the coded length (repeat byte included), or -1 when the buffer cannot be obtained.
int CompressLine(LineCoder* coder, const std::uint8_t* line);
void ConvertToGray(std::uint8_t* dst, const std::uint8_t* src, std::int16_t count);
