// Append-only debug log.
#include "settings/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "settings/debug_log_file.h"

namespace {

// The shared /tmp lets anyone plant a link or a readable file under the name first.
std::FILE* OpenLog(const char* pszPath) {
    const int fd = open(pszPath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    std::FILE* fp = fdopen(fd, "a");
    if (fp == nullptr) {
        close(fd);
    }
    return fp;
}

}  // namespace

int WriteDebugLog(std::FILE** ppLog, const char* pszPath, const char* pszFormat,
                  std::va_list args) {
    if (*ppLog == nullptr) {
        *ppLog = OpenLog(pszPath);
        if (*ppLog == nullptr) {
            std::printf("\n!!! log file open error.!!! [%s]\n", pszPath);
            std::exit(1);
        }
    }
    const int nWritten = std::vfprintf(*ppLog, pszFormat, args);
    // A buffered write fails only when flushed, so both count as the write.
    if (nWritten < 0 || std::fflush(*ppLog) != 0) {
        std::printf("\n!!! log file write error.!!! [%s]\n", pszPath);
        std::exit(1);
    }
    return nWritten;
}

int DebugLog(const char* pszFormat, ...) {
    // Opened on first use and kept open for the rest of the process.
    static std::FILE* pLog = nullptr;
    std::va_list args;
    va_start(args, pszFormat);
    const int nWritten = WriteDebugLog(&pLog, kDebugLogPath, pszFormat, args);
    va_end(args);
    return nWritten;
}
