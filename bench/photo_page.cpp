// Writes one photo-like P6 page to standard output: smooth shapes and gradients with
// sensor-like noise, so neighbouring pixels rarely repeat, as in a scanned or camera image.
// Usage: qv_bench_photo WIDTH HEIGHT
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Deterministic, so every corpus is the same picture.
struct XorShift {
    // The state must never be zero: the shifts and XORs would then give zero for good, and each
    // pixel would get the same offset instead of noise.
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    std::uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state >> 32);
    }
};

// The limits come before the cast because converting a double outside the range of the byte type
// is undefined. The cast drops the fraction, so 254.9 becomes 254.
std::uint8_t Clamp(double v) {
    if (v < 0.0) {
        return 0;
    }
    if (v > 255.0) {
        return 255;
    }
    return static_cast<std::uint8_t>(v);
}

// write may take only part of the data, so the loop goes on from the first byte not yet taken. On
// failure errno is still set for the caller's perror.
bool WriteAll(const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t n = write(1, data, length);
        if (n < 0) {
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s WIDTH HEIGHT\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[1]);
    const int height = std::atoi(argv[2]);
    // atoi gives 0 for text that does not start with a number, so this test refuses such words as
    // well as zero and negative sizes.
    if (width <= 0 || height <= 0) {
        std::fprintf(stderr, "%s: bad size %s x %s\n", argv[0], argv[1], argv[2]);
        return 2;
    }

    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    if (!WriteAll(reinterpret_cast<const std::uint8_t*>(header.data()), header.size())) {
        std::perror("write");
        return 1;
    }

    XorShift rng;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(width) * 3);
    const double w = width;
    const double h = height;
    for (int y = 0; y < height; ++y) {
        const double fy = y / h;
        for (int x = 0; x < width; ++x) {
            const double fx = x / w;
            // Sky above a horizon, hills below, a sun and a few soft blobs.
            double r, g, b;
            // The horizon stays between 0.40 and 0.50, so the divisor 1.0 - horizon below cannot
            // reach zero.
            const double horizon = 0.45 + 0.05 * std::sin(fx * 9.0);
            if (fy < horizon) {
                r = 90 + 120 * fy;
                g = 140 + 90 * fy;
                b = 230 - 40 * fy;
            } else {
                const double t = (fy - horizon) / (1.0 - horizon);
                r = 60 + 50 * std::sin(fx * 23.0 + t * 7.0) + 40 * t;
                g = 120 + 40 * std::cos(fx * 17.0 - t * 5.0) - 30 * t;
                b = 50 + 25 * std::sin((fx + t) * 31.0);
            }
            const double dx = fx - 0.72;
            // The factor h / w measures dy in page widths like dx, which keeps the sun round. On a
            // 400 x 200 page, 40 rows are 0.2 of the height and become 0.1, the same as 40
            // columns.
            const double dy = (fy - 0.2) * h / w;
            const double sun = std::exp(-(dx * dx + dy * dy) * 120.0);
            r += 160 * sun;
            g += 130 * sun;
            b += 40 * sun;
            const double leaf = std::sin(fx * 210.0) * std::sin(fy * 170.0);
            if (fy > horizon) {
                g += 18 * leaf;
            }
            // Sensor noise of a few levels per channel.
            const std::uint32_t n = rng.Next();
            r += static_cast<int>(n & 7) - 3.5;
            g += static_cast<int>((n >> 3) & 7) - 3.5;
            b += static_cast<int>((n >> 6) & 7) - 3.5;
            std::uint8_t* p = &line[static_cast<std::size_t>(x) * 3];
            p[0] = Clamp(r);
            p[1] = Clamp(g);
            p[2] = Clamp(b);
        }
        if (!WriteAll(line.data(), line.size())) {
            std::perror("write");
            return 1;
        }
    }
    return 0;
}
