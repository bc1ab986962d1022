// PPM page input: the header of each page and the raster of each print.
#pragma once

#include <cstdint>

#include "filter_base/filter_job.h"

// Asks for a large pipe buffer when the page stream is a pipe, so a page arrives in few reads
// and the writer is woken less often; other inputs are left alone.
void PrepareInput(int input);

// 0 header read (descriptor at the first raster byte), 1 end of input before a header,
// -1 malformed or cut short (also a token over 70 characters, and a width, height or maximum
// value that is a number other than width, height or 255; tokens that are not numbers pass).
int ReadPpmHeader(int input, std::int16_t width, std::int16_t height);

// Reads one print of a page (from the input at copyIndex 0, else from the spool file) and sends
// it band by band through the startPage and outputBand operations; a page from the input goes to
// this family's own operations a few lines at a time while it arrives (PageStream), with the same
// bytes. A page cut short is filled with white. 0 on success, also when the raster is missing
// ("Reading pixels failed", recorded as an incomplete job) and the job goes on; 1 when the band
// buffer cannot be had, the spool file is missing or cannot be read back, or a termination
// request stopped the print; else the status of the failing printer operation.
int ReadPage(FilterJob* job, PageState* page);
