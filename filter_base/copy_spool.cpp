/*
 * Names temporary files after the current time and lets the exclusive open settle collisions.
 * Removal closes the descriptor and deletes by the stored path, so spoolFd and spoolPath must
 * describe the same file.
 */
#include "filter_base/copy_spool.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kCreateAttempts = 1000;

}  // namespace

int copyCount = 1;
int copyIndex = 0;
int spoolFd = -1;
char spoolPath[kSpoolPathSize] = {};

int CreateTempFile(char* pathBuffer, std::size_t size) {
    // With a size below 2, the size - 2 in the length check would wrap around.
    if (pathBuffer == nullptr || size < 2) {
        return -1;
    }
    const char* directory = std::getenv("TMPDIR");
    if (directory == nullptr) {
        directory = "/tmp";
    }
    // Each try reads the clock again, so a taken name gives way to a new one as the microseconds
    // advance.
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        timeval now{};
        gettimeofday(&now, nullptr);
        const int length = std::snprintf(pathBuffer, size - 1, "%s/%08lx%05lx", directory,
                                         static_cast<unsigned long>(now.tv_sec),
                                         static_cast<unsigned long>(now.tv_usec));
        // A cut-off name would create the file somewhere else than asked.
        if (length < 0 || static_cast<std::size_t>(length) > size - 2) {
            pathBuffer[0] = '\0';
            return -1;
        }
        const int fd = open(pathBuffer, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

void RemoveSpoolFile() {
    if (spoolFd < 0) {
        return;
    }
    close(spoolFd);
    std::remove(spoolPath);
    spoolFd = -1;
}
