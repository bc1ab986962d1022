// Splits two PWG raster jobs into pages and compares them page by page: the filter's job
// (PJL around the raster stream) against the libcups one (the bare raster stream).
// Page bodies must be equal byte for byte; headers too, except the field that libcups
// fills on its own (AlternatePrimary, bytes 480-483).
// Usage: qv_bench_compare FILTER_JOB ANCHOR_JOB
// Exit status: 0 equal, 1 different, 2 unreadable or malformed input.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// SplitPages moves on by this fixed amount from each page header to the body that follows it.
constexpr std::size_t kHeaderSize = 1796;
constexpr std::size_t kAlternatePrimary = 480;  // libcups writes 0x00FFFFFF here
constexpr std::string_view kSync = "RaS2";
// The explicit length of 10 keeps the closing NUL in the view. Built from the literal alone, it
// would stop at 9 characters and also match longer words that begin the same way.
constexpr std::string_view kHeaderStart{"PwgRaster\0", 10};

// Closes the descriptor on every way out of LoadFile. A copy would close the same descriptor
// twice, so keep one owner for each.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

std::optional<std::vector<std::uint8_t>> LoadFile(const char* path) {
    Fd file{open(path, O_RDONLY)};
    if (file.fd < 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", path, std::strerror(errno));
        return std::nullopt;
    }
    // An empty file gives an empty vector, not nullopt. It is main's search for the sync word that
    // turns it down.
    std::vector<std::uint8_t> data;
    std::uint8_t chunk[1 << 16];
    for (;;) {
        const ssize_t n = read(file.fd, chunk, sizeof chunk);
        // A signal arrived before any data was transferred, so the read can be repeated without
        // losing bytes.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            std::fprintf(stderr, "cannot read %s: %s\n", path, std::strerror(errno));
            return std::nullopt;
        }
        if (n == 0) {
            return data;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
}

// Each byte is widened before its shift. As a plain int, a first byte of 0x80 or more shifted by
// 24 would not fit. Example: 00 00 09 B0 gives 9 * 256 + 176 = 2480.
std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// The spans point into the file buffer that main holds, so that buffer must outlive the pages and
// stay unchanged. In the pages SplitPages returns, pixelBytes is 1 or 3.
struct Page {
    std::span<const std::uint8_t> header;
    std::span<const std::uint8_t> body;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t pixelBytes;
};

// Walks the coded lines of one page; the length of the body, or nothing when the records
// do not add up to the header's lines and pixels.
std::optional<std::size_t> BodyLength(std::span<const std::uint8_t> data, const Page& page,
                                      std::string& why) {
    // data runs on to the end of the file, not just of this page, so the returned position is also
    // where the next page header should start.
    std::size_t pos = 0;
    std::uint64_t lines = 0;
    while (lines < page.height) {
        if (pos >= data.size()) {
            why = "stream ends inside the body";
            return std::nullopt;
        }
        // The first byte of a record is the number of extra times the line is repeated: 0 stands
        // for one line, 255 for 256. The 64-bit sum cannot wrap when it passes a height close to
        // the 32-bit limit.
        lines += std::uint64_t{data[pos++]} + 1;
        std::uint64_t pixels = 0;
        while (pixels < page.width) {
            if (pos >= data.size()) {
                why = "stream ends inside a line";
                return std::nullopt;
            }
            const unsigned count = data[pos++];
            std::uint64_t run;
            std::uint64_t stored;
            // Must be tested before the split below, whose second branch would take 128 for 129
            // stored pixels. pos has already moved past the count byte, hence the minus one.
            if (count == 128) {
                why = "count byte 128 at body offset " + std::to_string(pos - 1);
                return std::nullopt;
            }
            // Below 128, one stored pixel is repeated count + 1 times; above it, 257 - count
            // different pixels follow. With 3-byte pixels, count 99 covers 100 pixels with 3
            // bytes, and count 254 covers 3 pixels with 9 bytes.
            if (count < 128) {
                run = count + 1;
                stored = 1;
            } else {
                run = 257 - count;
                stored = run;
            }
            pixels += run;
            // This may step beyond the data. Nothing is read there, because the check at the top
            // of the loop or the one after it sees the position first.
            pos += stored * page.pixelBytes;
        }
        // Runs must fill the line exactly: at width 10, runs of 8 and 4 make 12 and are refused. A
        // position equal to the size is fine, since the last run may end the file.
        if (pixels != page.width || pos > data.size()) {
            why = "a run crosses the end of a line";
            return std::nullopt;
        }
    }
    // A repeat count can overshoot the page: at height 10, records for 8 and 4 lines make 12.
    if (lines != page.height) {
        why = "records cover " + std::to_string(lines) + " lines, header says " +
              std::to_string(page.height);
        return std::nullopt;
    }
    return pos;
}

// Splits a raster stream that starts with the sync word into pages; the bytes after the
// last page are left in trailer.
std::optional<std::vector<Page>> SplitPages(std::span<const std::uint8_t> data, const char* name,
                                            std::size_t& trailer) {
    std::vector<Page> pages;
    // The caller must pass data that begins with the sync word. With fewer bytes than that, the
    // unsigned subtraction in the loop condition would wrap.
    std::size_t pos = kSync.size();
    // Anything that is not a full header with the expected start ends the loop without an error
    // and counts as trailer. The caller decides whether a trailer is allowed.
    while (data.size() - pos >= kHeaderSize &&
           std::memcmp(&data[pos], kHeaderStart.data(), kHeaderStart.size()) == 0) {
        Page page{};
        page.header = data.subspan(pos, kHeaderSize);
        // The header stores its numbers in big-endian order: width at 372, height at 376, bits per
        // pixel at 388. So 24 bits become 3 bytes per pixel.
        page.width = BigEndian32(&page.header[372]);
        page.height = BigEndian32(&page.header[376]);
        page.pixelBytes = BigEndian32(&page.header[388]) / 8;
        if (page.pixelBytes != 1 && page.pixelBytes != 3) {
            std::fprintf(stderr, "%s: page %zu: %u bits per pixel\n", name, pages.size() + 1,
                         page.pixelBytes * 8);
            return std::nullopt;
        }
        pos += kHeaderSize;
        std::string why;
        const auto length = BodyLength(data.subspan(pos), page, why);
        if (!length) {
            std::fprintf(stderr, "%s: page %zu: %s\n", name, pages.size() + 1, why.c_str());
            return std::nullopt;
        }
        page.body = data.subspan(pos, *length);
        pos += *length;
        pages.push_back(page);
    }
    trailer = data.size() - pos;
    return pages;
}

// When one span is the beginning of the other, the result is the shorter length, so a caller must
// compare the sizes as well. {3,5,7} and {3,5,9} give 2, and so do {3,5} and {3,5,9}.
std::size_t FirstDifference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return i;
        }
    }
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILTER_JOB ANCHOR_JOB\n", argv[0]);
        return 2;
    }
    // Both files are loaded before either result is tested, so one run reports problems with both.
    const auto filterJob = LoadFile(argv[1]);
    const auto anchorJob = LoadFile(argv[2]);
    if (!filterJob || !anchorJob) {
        return 2;
    }

    // The filter's raster stream follows the PJL job header; the first header comes right
    // after the sync word.
    std::span<const std::uint8_t> filterData(*filterJob);
    std::size_t start = std::string_view::npos;
    const std::string_view filterText(reinterpret_cast<const char*>(filterJob->data()),
                                      filterJob->size());
    // The four sync letters might also occur in the job text, so a match counts only with a page
    // header start right behind it. Near the end of the file substr just returns a shorter piece,
    // which does not match.
    for (std::size_t at = filterText.find(kSync); at != std::string_view::npos;
         at = filterText.find(kSync, at + 1)) {
        if (filterText.substr(at + kSync.size(), kHeaderStart.size()) == kHeaderStart) {
            start = at;
            break;
        }
    }
    if (start == std::string_view::npos) {
        std::fprintf(stderr, "%s: no raster stream (sync word and page header) found\n", argv[1]);
        return 2;
    }
    std::span<const std::uint8_t> anchorData(*anchorJob);
    if (anchorData.size() < kSync.size() ||
        std::memcmp(anchorData.data(), kSync.data(), kSync.size()) != 0) {
        std::fprintf(stderr, "%s: does not start with the sync word\n", argv[2]);
        return 2;
    }

    std::size_t filterTrailer = 0;
    std::size_t anchorTrailer = 0;
    const auto filterPages = SplitPages(filterData.subspan(start), argv[1], filterTrailer);
    const auto anchorPages = SplitPages(anchorData, argv[2], anchorTrailer);
    if (!filterPages || !anchorPages) {
        return 2;
    }
    // The bare stream has to be used up to its last byte. The filter's job may have bytes left
    // over, which are only counted in the last line of output.
    if (anchorTrailer != 0) {
        std::fprintf(stderr, "%s: %zu bytes after the last page\n", argv[2], anchorTrailer);
        return 2;
    }

    bool equal = true;
    if (filterPages->size() != anchorPages->size()) {
        std::printf("page count differs: filter %zu, anchor %zu\n", filterPages->size(),
                    anchorPages->size());
        equal = false;
    }
    // With unequal page counts the shared pages are still compared, though the result is already
    // settled as different.
    const std::size_t pages = std::min(filterPages->size(), anchorPages->size());
    for (std::size_t i = 0; i < pages; ++i) {
        const Page& f = (*filterPages)[i];
        const Page& a = (*anchorPages)[i];
        std::string verdict = "equal";
        for (std::size_t k = 0; k < kHeaderSize; ++k) {
            if (k >= kAlternatePrimary && k < kAlternatePrimary + 4) {
                continue;
            }
            if (f.header[k] != a.header[k]) {
                verdict = "header differs at byte " + std::to_string(k);
                break;
            }
        }
        // Lengths are compared first because FirstDifference cannot tell a shorter body from an
        // equal one. Once they match, any index below the size is a real mismatch.
        if (verdict == "equal" && f.body.size() != a.body.size()) {
            verdict = "body length differs (filter " + std::to_string(f.body.size()) + ", anchor " +
                      std::to_string(a.body.size()) + "), first difference at " +
                      std::to_string(FirstDifference(f.body, a.body));
        } else if (verdict == "equal" && FirstDifference(f.body, a.body) != f.body.size()) {
            verdict = "body differs at byte " + std::to_string(FirstDifference(f.body, a.body));
        }
        if (verdict != "equal") {
            equal = false;
        }
        // Dimensions and body size shown are the filter's; the anchor's values appear only through
        // the verdict.
        std::printf("page %2zu: %u x %u, %u byte(s)/pixel, body %9zu bytes: %s\n", i + 1, f.width,
                    f.height, f.pixelBytes, f.body.size(), verdict.c_str());
    }
    std::printf("%s: %zu page(s), %zu bytes after the raster stream in the filter's job\n",
                equal ? "EQUAL" : "DIFFERENT", pages, filterTrailer);
    return equal ? 0 : 1;
}
