// The copy spool file.
#pragma once

#include <cstddef>

// Creates a new file in TMPDIR (or /tmp) exclusively with mode 0600; returns its descriptor and
// leaves its path in pathBuffer, or returns -1.
int CreateTempFile(char* pathBuffer, std::size_t size);
