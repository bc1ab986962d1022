/*
 * Checks a print job from its first byte to its last and decodes its run-length coded pages.
 * ReadJob clears the results and lets a Reader make one forward pass: PJL header, sync word,
 * pages, footer. The first thing out of place ends the pass with an offset and a message, while
 * the job keeps what was read before it. Pixel lines go to the caller's sink one at a time, so no
 * whole page is held decoded. After a failed page the data is searched again for the mark of a
 * cancelled job, which gives a better message.
 */
#include "tools/job_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace qvjob {
namespace {

// Compared with a whole line whose line ending ReadLine has removed, so it must be written here
// without one.
constexpr std::string_view kEnterPwg = "@PJL ENTER LANGUAGE=PWGRASTER";
constexpr std::string_view kSync = "RaS2";
constexpr std::string_view kHoldKey = "@PJL SET HOLDKEY=";
// The number is also written out in ReadLine's message; change both together.
constexpr std::size_t kMaxPjlLine = 4096;
// ExplainCancel's message spells this number out too.
constexpr std::size_t kCancelPadding = 5768;
// Wider or taller pages are no job of this driver; refusing them keeps the reader's buffers small.
constexpr std::uint32_t kMaxDimension = 65535;

// Good for one Run, since pos_ starts at 0 and lines and pages are appended to the job. A reading
// method that returns false has set the error through Fail.
class Reader {
  public:
    Reader(std::span<const std::uint8_t> data, JobInfo* job, StreamError* error,
           const PageSink& sink)
        : data_(data), job_(job), error_(error), sink_(sink) {}

    bool Run() {
        if (!ExpectUel("the job does not start with the UEL (ESC %-12345X)")) {
            return false;
        }
        if (!ReadHeader()) {
            return false;
        }
        if (!Expect(kSync, "the raster sync word \"RaS2\" is missing")) {
            return false;
        }
        // The offset of the sync word itself: if it starts at byte 300, pos_ is 304 by now and 300
        // is stored.
        job_->rasterOffset = pos_ - kSync.size();
        while (true) {
            // Only ReadFooter can end a job well; data that runs out after a complete page is
            // still a failure.
            if (pos_ == data_.size()) {
                return Fail(pos_, "the stream ends without the job footer");
            }
            // A page header begins with "PwgRaster", so an ESC at a page boundary can only be the
            // footer.
            if (data_[pos_] == 0x1b) {
                return ReadFooter();
            }
            if (!ReadPage()) {
                // ReadPage has already set an error; this replaces it only if the cancel padding
                // is found.
                ExplainCancel();
                return false;
            }
        }
    }

  private:
    // Returns false so that callers can fail in one statement. Offsets count from the start of the
    // job.
    bool Fail(std::size_t offset, std::string message) {
        error_->offset = offset;
        error_->message = std::move(message);
        return false;
    }

    std::size_t Left() const { return data_.size() - pos_; }

    // The length is compared first, so memcmp does not read past the end. On a mismatch pos_ stays
    // where it was.
    bool Expect(std::string_view bytes, const char* message) {
        if (Left() < bytes.size() || std::memcmp(&data_[pos_], bytes.data(), bytes.size()) != 0) {
            return Fail(pos_, message);
        }
        pos_ += bytes.size();
        return true;
    }

    bool ExpectUel(const char* message) { return Expect({kUel, kUelSize}, message); }

    // One line ending in LF; a CR before the LF is not part of the text.
    bool ReadLine(PjlLine* line, const char* where) {
        std::size_t start = pos_;
        while (pos_ < data_.size() && data_[pos_] != '\n') {
            if (data_[pos_] == 0) {
                return Fail(pos_, std::string("NUL byte in ") + where);
            }
            // An ESC as the first byte is left to ReadHeader and ReadFooter, which both look for
            // it before they call.
            if (data_[pos_] == 0x1b && pos_ != start) {
                return Fail(pos_, std::string("ESC inside a line of ") + where);
            }
            // A line of exactly 4096 bytes before its LF passes, and a CR counts as one of them.
            if (pos_ - start >= kMaxPjlLine) {
                return Fail(start, std::string("line of more than 4096 bytes in ") + where);
            }
            ++pos_;
        }
        if (pos_ == data_.size()) {
            return Fail(pos_, std::string("the stream ends inside ") + where);
        }
        std::size_t end = pos_;
        // The first test keeps an empty line from looking at the byte before it. One CR at most is
        // dropped.
        if (end > start && data_[end - 1] == '\r') {
            --end;
        }
        line->offset = start;
        line->text.assign(reinterpret_cast<const char*>(&data_[start]), end - start);
        ++pos_;
        return true;
    }

    bool ReadHeader() {
        while (true) {
            if (pos_ < data_.size() && data_[pos_] == 0x1b) {
                return Fail(pos_, "a UEL inside the PJL header, before the switch into PWG raster");
            }
            PjlLine line;
            if (!ReadLine(&line, "the PJL header")) {
                return false;
            }
            // Must be worked out before the move below takes the text away.
            bool last = line.text == kEnterPwg;
            job_->header.push_back(std::move(line));
            if (last) {
                return true;
            }
        }
    }

    // The header's numbers are big-endian. Each byte is widened to unsigned before the shift, so
    // one of 0x80 or more cannot reach a sign bit. The caller makes sure that four bytes are
    // there.
    std::uint32_t Be32(std::size_t at) const {
        return (std::uint32_t{data_[at]} << 24) | (std::uint32_t{data_[at + 1]} << 16) |
               (std::uint32_t{data_[at + 2]} << 8) | std::uint32_t{data_[at + 3]};
    }

    // The field is 64 bytes wide and ends at its first NUL; without one, all 64 bytes are the
    // text.
    std::string Text64(std::size_t at) const {
        const char* p = reinterpret_cast<const char*>(&data_[at]);
        return std::string(p, strnlen(p, 64));
    }

    // Checks the header in full before it decodes anything, because the sizes in it steer all
    // later reads and writes. On success pos_ stands at the next page or the footer.
    bool ReadPage() {
        std::size_t h = pos_;
        pageStart_ = h;
        // This one check covers all the fixed offsets read below.
        if (Left() < kPageHeaderSize) {
            return Fail(pos_, "the stream ends inside a page header (" + std::to_string(Left()) +
                                  " of 1796 bytes)");
        }
        PageInfo page{};
        page.offset = h;
        page.mediaClass = Text64(h);
        page.mediaType = Text64(h + 128);
        page.resolution[0] = Be32(h + 276);
        page.resolution[1] = Be32(h + 280);
        page.pageSize[0] = Be32(h + 352);
        page.pageSize[1] = Be32(h + 356);
        page.width = Be32(h + 372);
        page.height = Be32(h + 376);
        page.bitsPerColor = Be32(h + 384);
        page.bitsPerPixel = Be32(h + 388);
        page.bytesPerLine = Be32(h + 392);
        page.colorOrder = Be32(h + 396);
        page.colorSpace = Be32(h + 400);
        page.numColors = Be32(h + 420);

        if (page.mediaClass != "PwgRaster") {
            return Fail(h, "not a PWG raster page header (it must begin with \"PwgRaster\")");
        }
        // A height of 0 passes and gives a page without records; a width of 0 does not.
        if (page.width == 0 || page.width > kMaxDimension || page.height > kMaxDimension) {
            return Fail(h + 372, "page size of " + std::to_string(page.width) + " x " +
                                     std::to_string(page.height) + " pixels is out of range");
        }
        // Leaves 8 bits per pixel for one colour and 24 for three. The number of colours is
        // checked before it is multiplied, so the product cannot wrap.
        if (page.bitsPerColor != 8 || (page.numColors != 1 && page.numColors != 3) ||
            page.bitsPerPixel != 8 * page.numColors) {
            return Fail(h + 384, "unsupported pixel format: " + std::to_string(page.bitsPerColor) +
                                     " bits per colour, " + std::to_string(page.bitsPerPixel) +
                                     " bits per pixel, " + std::to_string(page.numColors) +
                                     " colours");
        }
        if (page.colorOrder != 0) {
            return Fail(h + 396,
                        "colour order " + std::to_string(page.colorOrder) + " is not chunky (0)");
        }
        // Lines carry no padding: 100 pixels in three colours are 300 bytes. The limits above keep
        // the product at 196605 or less. Decoding relies on this match, as line_ gets its size
        // from bytesPerLine but is filled by width.
        if (page.bytesPerLine != page.width * page.numColors) {
            return Fail(h + 392, "bytes per line " + std::to_string(page.bytesPerLine) +
                                     " do not match the width " + std::to_string(page.width));
        }
        pos_ += kPageHeaderSize;

        const std::size_t pixelBytes = page.numColors;
        const std::size_t lineBytes = page.bytesPerLine;
        const std::size_t bodyStart = pos_;
        line_.assign(lineBytes, 0);
        // The sink sees the page only once its header has passed; records and bodyBytes are not
        // counted yet.
        if (sink_.begin && !sink_.begin(page)) {
            return Fail(h,
                        "page " + std::to_string(job_->pages.size() + 1) + " could not be written");
        }
        std::uint32_t lines = 0;
        while (lines < page.height) {
            const std::size_t record = pos_;
            if (Left() == 0) {
                return Fail(pos_, "the stream ends inside page " +
                                      std::to_string(job_->pages.size() + 1) + " after " +
                                      std::to_string(lines) + " of " + std::to_string(page.height) +
                                      " lines");
            }
            // The byte holds the repeats less one: 0 stands for one line, 255 for 256.
            const std::uint32_t repeat = data_[pos_++] + 1u;
            if (repeat > page.height - lines) {
                return Fail(record, "record of " + std::to_string(repeat) +
                                        " lines runs past the page's last line");
            }
            // Counts pixels, not bytes.
            std::size_t filled = 0;
            while (filled < page.width) {
                const std::size_t run = pos_;
                if (Left() == 0) {
                    return Fail(pos_, "the stream ends inside a coded line");
                }
                const std::uint8_t count = data_[pos_++];
                if (count == 128) {
                    return Fail(run, "run count byte 128 is not allowed");
                }
                const bool repeated = count < 128;
                // Up to 127, the count is one less than the copies of a single pixel: 5 gives 6
                // copies. From 129 on, 257 less the count is the number of separate pixels that
                // follow: 254 gives 3.
                const std::size_t pixels = repeated ? count + 1u : 257u - count;
                // Keeps the writes below inside line_, and a run from going over into the next
                // line.
                if (pixels > page.width - filled) {
                    return Fail(run, "run of " + std::to_string(pixels) +
                                         " pixels crosses the end "
                                         "of the line (" +
                                         std::to_string(page.width - filled) + " left)");
                }
                // With three colours, 6 copies of one pixel take 3 bytes of data, but 3 separate
                // pixels take 9.
                const std::size_t need = repeated ? pixelBytes : pixels * pixelBytes;
                if (Left() < need) {
                    return Fail(pos_, "the stream ends inside a run");
                }
                std::uint8_t* out = &line_[filled * pixelBytes];
                if (repeated) {
                    for (std::size_t i = 0; i < pixels; ++i) {
                        std::memcpy(out + i * pixelBytes, &data_[pos_], pixelBytes);
                    }
                } else {
                    std::memcpy(out, &data_[pos_], need);
                }
                pos_ += need;
                filled += pixels;
            }
            // The line is decoded once and handed over for each repeat. Without a line function
            // the data is still checked in full.
            if (sink_.line) {
                for (std::uint32_t i = 0; i < repeat; ++i) {
                    if (!sink_.line(line_)) {
                        return Fail(record, "page " + std::to_string(job_->pages.size() + 1) +
                                                " could not be written");
                    }
                }
            }
            lines += repeat;
            // Counts coded records, not lines: 100 equal lines can be a single record.
            ++page.records;
        }
        page.bodyBytes = pos_ - bodyStart;
        // Added before the end function runs, so the page stays in the job even if that fails; the
        // message below therefore needs no "+ 1".
        job_->pages.push_back(page);
        if (sink_.end && !sink_.end(job_->pages.back())) {
            return Fail(h, "page " + std::to_string(job_->pages.size()) + " could not be written");
        }
        return true;
    }

    // A job cancelled while a page was sent ends in 5768 NUL bytes and the footer; the page
    // before them is cut short (and may have been read to its end through the zeros).
    void ExplainCancel() {
        std::size_t from = job_->pages.empty() ? job_->rasterOffset : job_->pages.back().offset;
        std::string_view uel(kUel, kUelSize);
        auto same = [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); };
        auto isZero = [](std::uint8_t b) { return b == 0; };
        auto at = data_.end();
        for (auto u = data_.begin() + static_cast<std::ptrdiff_t>(from); u != data_.end(); ++u) {
            u = std::search(u, data_.end(), uel.begin(), uel.end(), same);
            if (u == data_.end()) {
                return;
            }
            // Makes sure that the padding fits between the start of the search and this UEL; pixel
            // data may hold the same bytes by chance, and then the search goes on one byte later.
            std::size_t before = static_cast<std::size_t>(u - data_.begin()) - from;
            if (before >= kCancelPadding &&
                std::all_of(u - static_cast<std::ptrdiff_t>(kCancelPadding), u, isZero)) {
                // Counted back from the UEL, so zeros before the 5768 still belong to the page.
                at = u - static_cast<std::ptrdiff_t>(kCancelPadding);
                break;
            }
        }
        if (at == data_.end()) {
            return;
        }
        std::size_t offset = static_cast<std::size_t>(at - data_.begin());
        std::size_t cut = 0;  // 1-based number of the page that the padding cuts, 0 for none
        for (std::size_t i = 0; i < job_->pages.size(); ++i) {
            const PageInfo& page = job_->pages[i];
            // From the first byte of the page's header to just before the end of its body.
            if (offset >= page.offset && offset < page.offset + kPageHeaderSize + page.bodyBytes) {
                cut = i + 1;
            }
        }
        // With two pages read and the third starting at 5000, padding at 5100 cuts page 3, while
        // padding at 5000 means a cancel before page 3.
        if (cut == 0 && offset > pageStart_) {
            cut = job_->pages.size() + 1;  // the page being read when the stream went wrong
        }
        error_->offset = offset;
        error_->message = cut != 0 ? "page " + std::to_string(cut) + " was cut off by a cancel"
                                   : "the job was cancelled before page " +
                                         std::to_string(job_->pages.size() + 1);
        error_->message += ": 5768 NUL bytes, then the job footer";
    }

    // The footer is a UEL, PJL lines and a second UEL, with nothing after it. Its offset is stored
    // before the check, so it is set even when the first UEL turns out wrong.
    bool ReadFooter() {
        job_->footerOffset = pos_;
        if (!ExpectUel("a byte 0x1B that does not begin the footer's UEL")) {
            return false;
        }
        // Also stops at the end of the data, where the check for the closing UEL then fails.
        while (pos_ < data_.size() && data_[pos_] != 0x1b) {
            PjlLine line;
            if (!ReadLine(&line, "the PJL footer")) {
                return false;
            }
            job_->footer.push_back(std::move(line));
        }
        if (!ExpectUel("the job footer does not end with a UEL")) {
            return false;
        }
        if (pos_ != data_.size()) {
            return Fail(pos_, std::to_string(Left()) + " bytes follow the job footer");
        }
        return true;
    }

    std::span<const std::uint8_t> data_;
    JobInfo* job_;
    StreamError* error_;
    // Only a reference, so the sink must outlive the Reader.
    const PageSink& sink_;
    std::size_t pos_ = 0;
    std::size_t pageStart_ = 0;       // start of the page being read
    std::vector<std::uint8_t> line_;  // the line being decoded
};

}  // namespace

// Results of an earlier call are cleared first. Lines that the sink received before a failure are
// not taken back, so the caller has to discard them.
bool ReadJob(std::span<const std::uint8_t> data, JobInfo* job, StreamError* error,
             const PageSink& sink) {
    *job = JobInfo{};
    *error = StreamError{};
    Reader reader(data, job, error, sink);
    return reader.Run();
}

// Makes control characters visible: a tab is shown as \x09. Bytes from 0x80 up pass unchanged,
// which keeps UTF-8 text whole.
std::string ShowPjlLine(const std::string& text) {
    std::string_view line = text;
    std::string shown;
    if (line.starts_with(kHoldKey)) {
        // The hold key is what releases a private job: never shown.
        return std::string(kHoldKey) + "****";
    }
    // As plain char, bytes from 0x80 up could be negative and be taken for control characters.
    for (unsigned char c : line) {
        if (c == 0x1b) {
            shown += "<ESC>";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

}  // namespace qvjob
