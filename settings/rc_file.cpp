// Reader of the settings file: one section line, then Key=Value lines.
#include "settings/rc_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cstring>
#include <memory>
#include <string_view>

#include "settings/error_report.h"
#include "settings/file_handle.h"
#include "settings/param_ops.h"

namespace {

// Only a regular file can hold settings: a folder reads as nothing, a device or a FIFO may never
// end. Opened without blocking so that a FIFO without a writer is refused, not waited for.
FilePtr OpenRegularFile(const char* pszPath) {
    const int fd = ::open(pszPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* fp = ::fdopen(fd, "r");
    if (fp == nullptr) {
        ::close(fd);
    }
    return FilePtr(fp);
}

}  // namespace

int ReadRcFile(const char* pszPath, RcInfo* pRcInfo) {
    assert(pRcInfo);
    FilePtr file(pszPath == nullptr ? nullptr : OpenRegularFile(pszPath));
    if (!file) {
        return PrintError(kErrOpenFile, pszPath);
    }

    bool bSectionSeen = false;
    bool bMalformed = false;
    char szLine[kLineSize];
    char szValue[kValueSize];
    while (!bMalformed && ReadTextLine(szLine, kLineSize, file.get()) != nullptr) {
        RemoveBlanks(szLine);
        if (szLine[0] == '\0' || szLine[0] == '#') {
            continue;
        }
        if (szLine[0] == '[') {
            const std::string_view rest(szLine + 1);
            const std::string_view name = rest.substr(0, rest.find(']'));
            if (bSectionSeen || name.empty() || name.size() >= kNameSize) {
                bMalformed = true;
                continue;
            }
            std::memcpy(pRcInfo->szSectionName, name.data(), name.size());
            pRcInfo->szSectionName[name.size()] = '\0';
            bSectionSeen = true;
            continue;
        }
        if (!bSectionSeen) {
            bMalformed = true;
            continue;
        }
        // Unknown keys and lines without '=' are passed over; the reader never checks
        // enable flags or ranges.
        const int nRow = SplitKeyValue(szLine, szValue, pRcInfo);
        if (IsListRow(nRow)) {
            SetParamItem(nRow, szValue, pRcInfo, 0);
        } else if (IsNumericRow(nRow)) {
            SetNumericalParam(nRow, szValue, pRcInfo, 0);
        }
    }
    // A failed read is not the end of the file: what was read may be incomplete.
    const bool bReadFailed = !bMalformed && std::ferror(file.get()) != 0;
    file.reset();
    if (bReadFailed) {
        return PrintError(kErrOpenFile, pszPath);
    }

    if (bMalformed) {
        return PrintError(kErrRcFileFormat, nullptr);
    }
    return 0;
}
