// The yardstick: encodes a P6 page stream with libcups' own PWG raster writer, the way a
// user without this driver would. Mono pages go through a plain per-pixel grey conversion
// that gives the printer's grey bytes.
// Usage: qv_bench_anchor --color|--mono [--paper WIDTHxHEIGHT (points)] < pages.ppm > job.pwg
#include <cups/raster.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Buffered reader of the page stream on a descriptor.
class StreamReader {
  public:
    explicit StreamReader(int fd) : fd_(fd), buffer_(1 << 20) {}

    // Next byte, or -1 at the end of the stream (or on a read error, reported).
    int GetByte() {
        // Refill overwrites the buffer from its start, so it may run only once all buffered bytes
        // are used.
        if (pos_ == end_ && !Refill()) {
            return -1;
        }
        // Widening an unsigned byte to int keeps 0xFF as 255, distinct from the -1 that marks the
        // end.
        return buffer_[pos_++];
    }

    // Fills dst completely; false when the stream ends first.
    bool ReadExact(std::uint8_t* dst, std::size_t length) {
        while (length > 0) {
            if (pos_ == end_) {
                // Large remainders bypass the buffer.
                if (length >= buffer_.size()) {
                    // Reading straight into dst keeps the byte order only because the buffer is
                    // empty here. A pipe may deliver less than asked for, so the loop goes on with
                    // the rest.
                    const ssize_t n = read(fd_, dst, length);
                    if (n < 0 && errno == EINTR) {
                        continue;
                    }
                    if (n <= 0) {
                        return false;
                    }
                    dst += n;
                    length -= static_cast<std::size_t>(n);
                    continue;
                }
                if (!Refill()) {
                    return false;
                }
            }
            // Buffered bytes go out first: reading the header tokens has usually pulled in the
            // start of the pixels too. The last Refill for a page may in turn fetch the start of
            // the next header, which stays buffered for NextToken.
            const std::size_t take = std::min(length, end_ - pos_);
            std::memcpy(dst, &buffer_[pos_], take);
            pos_ += take;
            dst += take;
            length -= take;
        }
        return true;
    }

  private:
    bool Refill() {
        for (;;) {
            const ssize_t n = read(fd_, buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0) {
                std::perror("read");
            }
            if (n <= 0) {
                return false;
            }
            // Set only after a successful read. After a failure both positions stay equal, so the
            // buffer still counts as empty.
            pos_ = 0;
            end_ = static_cast<std::size_t>(n);
            return true;
        }
    }

    int fd_;
    std::vector<std::uint8_t> buffer_;
    // The unread bytes are those from pos_ up to, but not including, end_.
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

// Reads one whitespace-separated header token, skipping comments; empty at the end.
std::string NextToken(StreamReader& in) {
    int c = in.GetByte();
    // Blanks and comments may alternate, so both are skipped until neither is left. A '#' counts
    // as a comment only before a token; inside one it is an ordinary character.
    for (;;) {
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            c = in.GetByte();
        }
        if (c != '#') {
            break;
        }
        while (c != -1 && c != '\n' && c != '\r') {
            c = in.GetByte();
        }
    }
    std::string token;
    // Takes exactly one whitespace byte after the token. Skipping more would eat pixels after the
    // last header token, as a first pixel byte may well be 0x20 or 0x0A.
    while (c != -1 &&
           !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) {
        token.push_back(static_cast<char>(c));
        c = in.GetByte();
    }
    return token;  // the single whitespace after the last token has been consumed
}

// Closes the raster stream on every return from main, including the error paths.
struct RasterCloser {
    cups_raster_t* raster;
    ~RasterCloser() { cupsRasterClose(raster); }
};

// Grey as the printer expects it: (B*0.11 + G*0.59) + R*0.30 in x87 extended precision,
// truncated.
std::uint8_t GreyOf(const std::uint8_t* p) {
    // p holds red, green, blue. The order of the sums and the cut at the end decide the byte: pure
    // red gives 76.5 and becomes 76. The double constants add up to slightly less than 1, so in
    // extended precision white comes out just under 255 and becomes 254, where rounding to nearest
    // would give 255.
    long double v = static_cast<long double>(p[2]) * static_cast<long double>(0.11);
    v += static_cast<long double>(p[1]) * static_cast<long double>(0.59);
    v += static_cast<long double>(p[0]) * static_cast<long double>(0.30);
    return static_cast<std::uint8_t>(v);
}

}  // namespace

int main(int argc, char** argv) {
    bool mono = false;
    // Also serves as the flag for valid arguments: an unknown or incomplete option clears it again
    // and leads to the usage text, even after a valid mode.
    bool modeGiven = false;
    unsigned paperWidth = 595;  // A4 in points
    unsigned paperHeight = 842;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mono" || arg == "--color") {
            mono = arg == "--mono";
            modeGiven = true;
        } else if (arg == "--paper" && i + 1 < argc &&
                   std::sscanf(argv[i + 1], "%ux%u", &paperWidth, &paperHeight) == 2) {
            // Steps over the size, which sscanf has already stored.
            ++i;
        } else {
            modeGiven = false;
            break;
        }
    }
    if (!modeGiven) {
        std::fprintf(stderr, "usage: %s --color|--mono [--paper WxH] < pages.ppm > job.pwg\n",
                     argv[0]);
        return 2;
    }

    StreamReader in(0);
    RasterCloser out{cupsRasterOpen(1, CUPS_RASTER_WRITE_PWG)};
    if (out.raster == nullptr) {
        std::fprintf(stderr, "%s: cupsRasterOpen failed\n", argv[0]);
        return 1;
    }

    // Left uninitialised: the page is read over it, and zeroing 26 MB would be charged to
    // libcups.
    std::unique_ptr<std::uint8_t[]> page;
    // Zero never matches a real page, since empty dimensions are refused, so the first page always
    // allocates.
    std::size_t pageSize = 0;
    std::vector<std::uint8_t> grey;
    int pages = 0;
    for (;;) {
        const std::string magic = NextToken(in);
        // No further token means a normal end, so empty input gives a job without pages and status
        // 0.
        if (magic.empty()) {
            break;
        }
        const std::string w = NextToken(in);
        const std::string h = NextToken(in);
        const std::string maxval = NextToken(in);
        // A missing or non-numeric token converts to 0 and is caught by the zero test below.
        const unsigned width = static_cast<unsigned>(std::strtoul(w.c_str(), nullptr, 10));
        const unsigned height = static_cast<unsigned>(std::strtoul(h.c_str(), nullptr, 10));
        if (magic != "P6" || maxval != "255" || width == 0 || height == 0) {
            std::fprintf(stderr, "%s: page %d: not an 8-bit P6 header\n", argv[0], pages + 1);
            return 1;
        }
        // Widened before multiplying, so the page size is computed in size_t: 2480 x 3508 pixels
        // take 7440 * 3508 = 26,099,520 bytes.
        const std::size_t rgbLine = static_cast<std::size_t>(width) * 3;
        // Pages of the same byte count share one buffer.
        if (rgbLine * height != pageSize) {
            pageSize = rgbLine * height;
            page.reset(new std::uint8_t[pageSize]);
        }
        // The whole page is read before its header is written, so a page cut short adds no header
        // to the output.
        if (!in.ReadExact(page.get(), pageSize)) {
            std::fprintf(stderr, "%s: page %d: raster cut short\n", argv[0], pages + 1);
            return 1;
        }

        cups_page_header2_t header;
        // Fields not set below must go out as zeros, not as whatever was on the stack.
        std::memset(&header, 0, sizeof header);
        // The compare tool recognises a page by this text and the NUL after it.
        std::strcpy(header.MediaClass, "PwgRaster");
        std::strcpy(header.MediaType, "auto");
        // The resolution is fixed, whatever the input size. At 300 dpi, the default 595 points are
        // about 2479 pixels.
        header.HWResolution[0] = 300;
        header.HWResolution[1] = 300;
        header.PageSize[0] = paperWidth;
        header.PageSize[1] = paperHeight;
        header.cupsWidth = width;
        header.cupsHeight = height;
        header.cupsBitsPerColor = 8;
        // Bits per pixel, bytes per line, colour space and colour count must change together: 2480
        // pixels are 2480 bytes in mono and 7440 in colour.
        header.cupsBitsPerPixel = mono ? 8 : 24;
        header.cupsBytesPerLine = mono ? width : width * 3;
        // Red, green and blue lie side by side in each pixel, just as in P6, so colour lines can
        // be written without rearranging.
        header.cupsColorOrder = CUPS_ORDER_CHUNKED;
        header.cupsColorSpace = mono ? CUPS_CSPACE_SW : CUPS_CSPACE_SRGB;
        header.cupsNumColors = mono ? 1 : 3;
        if (!cupsRasterWriteHeader2(out.raster, &header)) {
            std::fprintf(stderr, "%s: page %d: cupsRasterWriteHeader2 failed\n", argv[0],
                         pages + 1);
            return 1;
        }

        if (mono) {
            // Holds one line that is reused for the whole page.
            grey.resize(width);
            for (unsigned y = 0; y < height; ++y) {
                const std::uint8_t* src = &page[rgbLine * y];
                for (unsigned x = 0; x < width; ++x) {
                    grey[x] = GreyOf(src + 3 * x);
                }
                // The call returns the number of bytes written, so anything but a full line counts
                // as a failure.
                if (cupsRasterWritePixels(out.raster, grey.data(), width) != width) {
                    std::fprintf(stderr, "%s: write failed\n", argv[0]);
                    return 1;
                }
            }
        } else {
            for (unsigned y = 0; y < height; ++y) {
                if (cupsRasterWritePixels(out.raster, &page[rgbLine * y],
                                          static_cast<unsigned>(rgbLine)) != rgbLine) {
                    std::fprintf(stderr, "%s: write failed\n", argv[0]);
                    return 1;
                }
            }
        }
        // Counts finished pages only, which is why the messages above name pages + 1.
        ++pages;
    }
    return 0;
}
