// PPM page input and the band buffer.
#pragma once

#include <cstdint>

#include "filter_job.h"

// The raster of the current band; set per band and released after it. Its storage is kept
// from one print to the next (see AllocBandBuffer).
extern std::uint8_t* bandBuffer;

// Asks for a large pipe buffer when the page stream is a pipe, so a page arrives in few reads
// and the writer is woken less often; other inputs are left alone.
void PrepareInput(int input);

// 0 header read (descriptor at the first raster byte), 1 end of input before a header,
// -1 malformed or cut short.
int ReadPpmHeader(int input);

// Reads one print of a page and sends it through startPage and outputBand.
int ReadPage(FilterJob* job, PageState* page);

// Sets bandBuffer to bytesPerLine * lines zero bytes; 0, or 1 after a message ("Invalid
// Parameter(s)." for a width of 0, "ERROR: Insufficient memory!" when it cannot be had).
int AllocBandBuffer(std::int32_t bytesPerLine, std::int16_t lines);
// Sets bandBuffer to none; callable at any time.
void FreeBandBuffer();
