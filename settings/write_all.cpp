/*
 * Calls write until the whole span has gone out, dropping the accepted bytes each time; an error
 * or a zero-byte write ends it.
 */
#include "settings/write_all.h"

#include <unistd.h>

#include <cerrno>

bool WriteAll(int fd, std::span<const std::uint8_t> data, bool (*giveUp)()) {
    while (!data.empty()) {
        if (giveUp != nullptr && giveUp()) {
            return false;
        }
        const ssize_t written = write(fd, data.data(), data.size());
        if (written < 0) {
            // An interrupted write is retried, after asking giveUp again.
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            return false;
        }
        data = data.subspan(static_cast<std::size_t>(written));
    }
    return true;
}
