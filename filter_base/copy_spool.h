// The copy spool file: holds a page while its uncollated copies are printed, and the state of
// the copy loop that decides where a print's raster comes from.
#pragma once

#include <cstddef>

constexpr std::size_t kSpoolPathSize = 1024;

// How many times each input page is printed; fixed at the first page.
extern int copyCount;
// 0-based number of the print of the current page; 0: the raster comes from the input.
extern int copyIndex;
// The open spool file, -1 when there is none.
extern int spoolFd;
// Its path while it is open.
extern char spoolPath[kSpoolPathSize];

// Creates a new file in TMPDIR (or /tmp) exclusively with mode 0600; returns its descriptor and
// leaves its path in pathBuffer, or returns -1 (also when the name would not fit in size).
int CreateTempFile(char* pathBuffer, std::size_t size);

// Closes and removes the spool file, if one is open; spoolFd is -1 afterwards.
void RemoveSpoolFile();
