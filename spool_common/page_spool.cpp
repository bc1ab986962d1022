/*
 * Keeps binary PPM pages back to back in one temporary file, with an index in memory that holds
 * each page's offset, size and whether it is all white. Pages arrive either as a whole stream
 * through Fill or line by line through Open, AddPage, AddLine and EndPage. Both ways append at the
 * file position of fd_, so the index is right only while the bytes written match the sizes
 * recorded. Send and ReadLine find their data through the index and read at explicit offsets,
 * which leaves the append position alone.
 */
#include "spool_common/page_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <span>

namespace qvspool {
namespace {

constexpr std::size_t kBlock = 1 << 20;

// A write may take only part of the data, so the loop goes on with the rest. A result of 0 counts
// as failure, which keeps the loop from spinning without progress.
int WriteAll(int fd, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return -1;
        }
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return 0;
}

// Buffered reading of the page stream.
class Input {
  public:
    // The descriptor is borrowed: nothing here closes it.
    explicit Input(int fd) : fd_(fd), buffer_(kBlock) {}

    // The next byte, -1 at the end of the stream, -2 on a read error.
    int Byte() {
        if (pos_ == end_ && !Refill()) {
            return failed_ ? -2 : -1;
        }
        return buffer_[pos_++];
    }

    // Hands the next bytes to sink in blocks; false when the stream ends early.
    template <typename Sink>
    bool Take(std::uint64_t count, Sink&& sink) {
        while (count > 0) {
            if (pos_ == end_ && !Refill()) {
                return false;
            }
            // The minimum is taken in 64 bits and narrowed afterwards, so a large count is not
            // truncated; the result never exceeds what the buffer holds.
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - pos_));
            // A refusal by the sink also ends in false, so a caller that must tell it from a short
            // stream keeps its own flag, as Fill does with written.
            if (!sink(std::span<const std::uint8_t>(buffer_.data() + pos_, n))) {
                return false;
            }
            pos_ += n;
            count -= n;
        }
        return true;
    }

  private:
    // False at the end of the stream or on a read error (failed_).
    bool Refill() {
        // Both positions are reset before reading, so after the end or an error the buffer counts
        // as empty and no old bytes are handed out again.
        pos_ = 0;
        end_ = 0;
        ssize_t n;
        do {
            n = read(fd_, buffer_.data(), buffer_.size());
        } while (n < 0 && errno == EINTR);
        failed_ = n < 0;
        if (n > 0) {
            end_ = static_cast<std::size_t>(n);
        }
        return n > 0;
    }

    int fd_;
    std::vector<std::uint8_t> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool failed_ = false;
};

// Takes the int from Input::Byte, so the negative end and error codes simply compare as no space.
bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// A header number after white space and comments, starting at the byte c; c is left at the byte
// after the number. -1 when there is none.
long ReadNumber(Input& in, std::string& header, int& c) {
    // Skipped bytes go into header too, because the page is spooled with its header exactly as
    // read and page.size counts those bytes. A comment's closing newline is appended by the common
    // code below the inner loop.
    while (IsSpace(c) || c == '#') {
        if (c == '#') {
            while (c >= 0 && c != '\n') {
                header.push_back(static_cast<char>(c));
                c = in.Byte();
            }
            if (c < 0) {
                return -1;
            }
        }
        header.push_back(static_cast<char>(c));
        c = in.Byte();
    }
    long value = -1;
    // The limit stops the number at 999999 at most (99999 * 10 + 9), so it fits an unsigned and a
    // raster size computed from two of them fits 64 bits.
    while (c >= '0' && c <= '9' && value < 100000) {
        header.push_back(static_cast<char>(c));
        // The -1 that stands for no digits is replaced by the first digit: "600" gives 6, 60, 600.
        value = (value < 0 ? 0 : value * 10) + (c - '0');
        c = in.Byte();
    }
    return value;
}

}  // namespace

PageSpool::~PageSpool() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

int PageSpool::Open(const std::string& folder, std::string& error) {
    if (fd_ >= 0) {
        error = "the spool file is open already";
        return 1;
    }
    std::string path = folder + "/pages.XXXXXX";
    fd_ = mkstemp(path.data());
    if (fd_ < 0) {
        error = "cannot create a spool file in " + folder + ": " + std::strerror(errno);
        return 1;
    }
    // With the name gone, the data lives only as long as the descriptor, so the space is freed on
    // close or when the process ends, however it ends.
    unlink(path.c_str());
    return 0;
}

int PageSpool::EndPage(std::string& error) {
    if (pages_.empty()) {
        return 0;
    }
    SpooledPage& page = pages_.back();
    const std::vector<std::uint8_t> white(std::size_t{page.width} * 3, 255);
    // Counting on in linesAdded_ makes a second call for the same page write nothing. The padding
    // is white, so page.white needs no update.
    for (; linesAdded_ < page.height; ++linesAdded_) {
        if (WriteAll(fd_, white) != 0) {
            error = std::string("cannot write the spool file: ") + std::strerror(errno);
            return 1;
        }
    }
    return 0;
}

int PageSpool::AddPage(unsigned width, unsigned height, std::string& error) {
    if (fd_ < 0 || width == 0 || height == 0) {
        error = fd_ < 0 ? "the spool file is not open" : "a page without pixels";
        return 1;
    }
    // The previous page must have its full raster before this header is written, since the offset
    // below assumes the full size.
    if (EndPage(error) != 0) {
        return 1;
    }
    const std::string header =
        "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    SpooledPage page;
    // A 2 x 2 page has an 11-byte header and 12 raster bytes, so its size is 23 and the page after
    // it starts 23 bytes further on.
    page.offset = pages_.empty() ? 0 : pages_.back().offset + pages_.back().size;
    page.width = width;
    page.height = height;
    page.white = true;
    page.size = header.size() + std::uint64_t{width} * height * 3;
    if (WriteAll(fd_, std::span(reinterpret_cast<const std::uint8_t*>(header.data()),
                                header.size())) != 0) {
        error = std::string("cannot write the spool file: ") + std::strerror(errno);
        return 1;
    }
    pages_.push_back(page);
    linesAdded_ = 0;
    return 0;
}

int PageSpool::AddLine(std::span<const std::uint8_t> line, std::string& error) {
    if (pages_.empty() || linesAdded_ >= pages_.back().height ||
        line.size() != std::size_t{pages_.back().width} * 3) {
        error = "a line that does not belong to the page";
        return 1;
    }
    SpooledPage& page = pages_.back();
    // Once a line with another value has been seen, later lines are no longer scanned.
    if (page.white) {
        page.white = std::all_of(line.begin(), line.end(), [](std::uint8_t b) { return b == 255; });
    }
    if (WriteAll(fd_, line) != 0) {
        error = std::string("cannot write the spool file: ") + std::strerror(errno);
        return 1;
    }
    ++linesAdded_;
    return 0;
}

int PageSpool::Fill(int fd, const std::string& folder, std::string& error) {
    if (Open(folder, error) != 0) {
        return 1;
    }

    Input in(fd);
    std::uint64_t offset = 0;
    while (true) {
        int c = in.Byte();
        // The end of the stream is normal only here, between pages; an empty stream gives no pages
        // and success.
        if (c == -1) {
            return 0;
        }
        std::string number = std::to_string(pages_.size() + 1);
        if (c != 'P' || in.Byte() != '6') {
            error = "page " + number + " of the rendered pages is not a binary PPM page";
            return 1;
        }
        std::string header = "P6";
        c = in.Byte();
        long width = ReadNumber(in, header, c);
        // After a failed number the next ones are not read and become -1, so the single check
        // below covers all three.
        long height = width > 0 ? ReadNumber(in, header, c) : -1;
        long maxval = height > 0 ? ReadNumber(in, header, c) : -1;
        // Exactly one white space byte separates maxval from the raster; whatever follows is pixel
        // data, even if it looks like a space.
        if (width <= 0 || height <= 0 || maxval != 255 || !IsSpace(c)) {
            error = "page " + number + " of the rendered pages has a malformed header";
            return 1;
        }
        header.push_back(static_cast<char>(c));
        SpooledPage page;
        page.offset = offset;
        page.width = static_cast<unsigned>(width);
        page.height = static_cast<unsigned>(height);
        page.white = true;
        std::uint64_t raster = static_cast<std::uint64_t>(width) * height * 3;
        page.size = header.size() + raster;
        if (WriteAll(fd_, std::span(reinterpret_cast<const std::uint8_t*>(header.data()),
                                    header.size())) != 0) {
            error = std::string("cannot write the spool file: ") + std::strerror(errno);
            return 1;
        }
        bool written = true;
        // Whiteness is found while the blocks pass through, which saves reading the page again.
        bool complete = in.Take(raster, [&](std::span<const std::uint8_t> block) {
            if (page.white) {
                page.white = std::all_of(block.begin(), block.end(),
                                         [](std::uint8_t b) { return b == 255; });
            }
            written = WriteAll(fd_, block) == 0;
            return written;
        });
        if (!written) {
            error = std::string("cannot write the spool file: ") + std::strerror(errno);
            return 1;
        }
        if (!complete) {
            error = "page " + number + " of the rendered pages is cut short";
            return 1;
        }
        // Offset and index advance only after a complete page, so a failure leaves just the whole
        // pages before it in pages_.
        offset += page.size;
        pages_.push_back(page);
    }
}

int PageSpool::Send(const SpooledPage* page, unsigned width, unsigned height, int fd,
                    std::string& error) const {
    std::vector<std::uint8_t> block(kBlock);
    if (page == nullptr) {
        std::string header =
            "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
        if (WriteAll(fd, std::span(reinterpret_cast<const std::uint8_t*>(header.data()),
                                   header.size())) != 0) {
            error = std::string("cannot write the pages: ") + std::strerror(errno);
            return 1;
        }
        // The block is filled once and sent repeatedly: 2480 x 3508 pixels are 26099520 bytes, 24
        // full blocks and one of 933696.
        std::fill(block.begin(), block.end(), 255);
        std::uint64_t left = static_cast<std::uint64_t>(width) * height * 3;
        while (left > 0) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBlock));
            if (WriteAll(fd, std::span(block.data(), n)) != 0) {
                error = std::string("cannot write the pages: ") + std::strerror(errno);
                return 1;
            }
            left -= n;
        }
        return 0;
    }
    std::uint64_t done = 0;
    while (done < page->size) {
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(page->size - done, kBlock));
        ssize_t n = pread(fd_, block.data(), want, static_cast<off_t>(page->offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Reaching the end of the file here means the page has fewer bytes than its index entry
        // says, as with a page whose lines are still being added.
        if (n <= 0) {
            error = "cannot read the spool file back";
            return 1;
        }
        if (WriteAll(fd, std::span(block.data(), static_cast<std::size_t>(n))) != 0) {
            error = std::string("cannot write the pages: ") + std::strerror(errno);
            return 1;
        }
        done += static_cast<std::uint64_t>(n);
    }
    return 0;
}

int PageSpool::ReadLine(const SpooledPage& page, unsigned y, std::span<std::uint8_t> line,
                        std::string& error) const {
    const std::uint64_t lineBytes = std::uint64_t{page.width} * 3;
    const std::uint64_t raster = lineBytes * page.height;
    // The size check also keeps the subtraction below from wrapping around.
    if (y >= page.height || line.size() != lineBytes || page.size < raster) {
        error = "no such line in the spooled page";
        return 1;
    }
    const std::uint64_t start = page.offset + (page.size - raster) + lineBytes * y;
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n =
            pread(fd_, line.data() + done, line.size() - done, static_cast<off_t>(start + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = "cannot read the spool file back";
            return 1;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace qvspool
