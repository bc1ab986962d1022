// Append-only debug log, offered to both programs.
#pragma once

int DebugLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
