// The floor: reads a stream from standard input and looks at every byte once (an XOR over
// 64-bit words), which is the least any filter of the same stream must do.
// Prints the byte count and the checksum on standard error.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

int main() {
    // The least a reader of a pipe has to pay: a pipe buffer as large as the system allows
    // without privileges, so the writer is not woken for every 64 KiB. Not a pipe: no effect.
    (void)fcntl(0, F_SETPIPE_SZ, 1 << 20);
    std::vector<std::uint8_t> buffer(1 << 20);
    std::uint64_t sum = 0;
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t n = read(0, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            std::perror("read");
            return 1;
        }
        if (n == 0) {
            break;
        }
        const std::size_t count = static_cast<std::size_t>(n);
        // Four independent words per step keep the loop at memory speed.
        std::uint64_t acc[4] = {};
        std::size_t i = 0;
        for (; i + 32 <= count; i += 32) {
            for (int k = 0; k < 4; ++k) {
                std::uint64_t word;
                std::memcpy(&word, &buffer[i + 8 * k], sizeof word);
                acc[k] ^= word;
            }
        }
        sum ^= acc[0] ^ acc[1] ^ acc[2] ^ acc[3];
        for (; i < count; ++i) {
            sum ^= static_cast<std::uint64_t>(buffer[i]) << (8 * (total + i) % 64);
        }
        total += count;
    }
    std::fprintf(stderr, "%" PRIu64 " bytes, checksum %016" PRIx64 "\n", total, sum);
    return 0;
}
