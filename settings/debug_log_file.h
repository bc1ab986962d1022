// The debug log's file handling, apart from its fixed path so that it can be exercised on any.
#pragma once

#include <cstdarg>
#include <cstdio>

inline constexpr const char* kDebugLogPath = "/tmp/qv_lprng_debuglog.txt";

// Appends one formatted entry to the log at pszPath and flushes it. *ppLog holds the open log:
// null before the first call, which opens it (never through a symbolic link, created 0600).
// Ends the process with status 1 when the log cannot be opened or written.
int WriteDebugLog(std::FILE** ppLog, const char* pszPath, const char* pszFormat, std::va_list args)
    __attribute__((format(printf, 3, 0)));
