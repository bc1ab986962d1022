// Numbered error codes and their fixed messages.
#pragma once

enum ErrorCode : int {
    kErrOpenFile = 1,
    kErrInvalidOption = 2,
    kErrException = 3,
    kErrSectionNotFound = 4,
    kErrRcFileFormat = 5,
    kErrPaperInfoFormat = 6,
    kErrPaperInfoNotFound = 7,
    kErrModelNotSupported = 8,
    kErrNoMemory = 9,
    kErrPrintPhase = 10,
    kErrProhibitedItem = 11,
    kErrOutOfRange = 12,
};

// Prints the message of nCode on standard error (one write) and returns nCode.
int PrintError(int nCode, const char* pszText);
