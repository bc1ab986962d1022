// Append-only debug log, offered to both programs.
#pragma once

// Appends one printf-style entry to /tmp/qv_lprng_debuglog.txt and flushes it; returns the
// characters written. Ends the process with status 1 when the log cannot be opened or written.
int DebugLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
