// Line routines shared by every reader of the driver's text files.
#include "settings/line_routines.h"

#include <cassert>
#include <cstring>
#include <string_view>

#include "settings/param_table.h"

// A line longer than nSize - 1 characters comes back in pieces without a newline, and the next
// call goes on with the rest.
char* ReadTextLine(char* pszBuf, int nSize, std::FILE* fp) {
    if (std::fgets(pszBuf, nSize, fp) == nullptr) {
        return nullptr;
    }
    if (char* pszNewline = std::strchr(pszBuf, '\n'); pszNewline != nullptr) {
        *pszNewline = '\0';
    }
    return pszBuf;
}

char* RemoveBlanks(char* pszLine) {
    if (pszLine == nullptr) {
        return nullptr;
    }
    // The write position never passes the read position, so unread characters survive: "a = b"
    // becomes "a=b".
    char* pszTo = pszLine;
    for (const char* pszFrom = pszLine; *pszFrom != '\0'; ++pszFrom) {
        if (*pszFrom != ' ' && *pszFrom != '\t') {
            *pszTo++ = *pszFrom;
        }
    }
    *pszTo = '\0';
    return pszLine;
}

int SplitKeyValue(const char* pszLine, char* pszValue, const RcInfo* pRcInfo) {
    assert(pRcInfo);
    const char* pszEqual = pszLine == nullptr ? nullptr : std::strchr(pszLine, '=');
    if (pszEqual == nullptr) {
        return -2;
    }
    const std::string_view key(pszLine, static_cast<std::size_t>(pszEqual - pszLine));
    // Bounded copy: the caller's buffer holds kValueSize bytes.
    const std::string_view value(pszEqual + 1);
    // Keeps at most 1024 characters, cutting a longer value to leave room for the terminator.
    const std::size_t nCopy = value.size() < kValueSize ? value.size() : kValueSize - 1;
    std::memcpy(pszValue, value.data(), nCopy);
    pszValue[nCopy] = '\0';

    // The match is exact and case-sensitive: "Copies=3" gives row 4. An unknown key gives -1 with
    // pszValue already filled.
    for (int nRow = 0; nRow < pRcInfo->nParamCount; ++nRow) {
        if (key == pRcInfo->pParamTable[nRow].pszName) {
            return nRow;
        }
    }
    return -1;
}
