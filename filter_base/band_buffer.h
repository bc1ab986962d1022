// The band buffer: the raster of the band being printed.
#pragma once

#include <cstddef>
#include <cstdint>

// The raster of the current band, lines top to bottom, three bytes a pixel; set per band and
// released after it. Its storage is kept from one print to the next.
extern std::uint8_t* bandBuffer;

// Bytes of a band of lines lines of bytesPerLine bytes (both taken as not negative).
std::size_t BandSize(std::int32_t bytesPerLine, std::int16_t lines);

// Sets bandBuffer to BandSize(bytesPerLine, lines) bytes. *zero tells whether they are known to
// be zero; when not, the caller clears what it does not fill. 0, or 1 after a message
// ("Invalid Parameter(s)." for a width of 0, "ERROR: Insufficient memory!" when the memory
// cannot be had or the size is negative).
int AllocBandBuffer(std::int32_t bytesPerLine, std::int16_t lines, bool* zero);

// Sets bandBuffer to none; callable at any time.
void FreeBandBuffer();
