// PPM page input and the band buffer.
#pragma once

#include <cstdint>

#include "filter_job.h"

// The raster of the current band; allocated and zero-filled per band, released after it.
extern std::uint8_t* bandBuffer;

// 0 header read (descriptor at the first raster byte), 1 end of input before a header,
// -1 malformed or cut short.
int ReadPpmHeader(int input);

// Reads one print of a page and sends it through startPage and outputBand.
int ReadPage(FilterJob* job, PageState* page);

int AllocBandBuffer(std::int32_t bytesPerLine, std::int16_t lines);
void FreeBandBuffer();
