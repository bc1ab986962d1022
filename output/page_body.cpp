// The page body: the page's lines in walk order, in grey for mono jobs, each coded, with runs of
// equal lines merged into one record of up to 256 lines.
#include "page_body.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "band_buffer.h"
#include "error_report.h"
#include "gray_conversion.h"
#include "job_outcome.h"
#include "line_coder.h"
#include "output_sink.h"
#include "pixel_kernels.h"
#include "termination.h"

namespace {

// A held line with this repeat byte takes one more line and then goes out.
constexpr std::uint8_t kLastMerge = 0xFE;
constexpr std::uint8_t kFullRecord = 0xFF;

constexpr std::int16_t kLongEdgeDuplex = 2;
// EnvChou3 and EnvChou4 are fed the other way round: every side is turned.
constexpr std::int16_t kTurnedPaperCodes[] = {73, 80};

constexpr std::size_t kRgbBytes = 3;

// A buffer that only grows; sized from the widest page seen so far.
class LineBuffer {
  public:
    bool Reserve(std::size_t size) {
        if (size == 0) {
            size = 1;  // never a null buffer, even for lines without pixels
        }
        if (size <= size_) {
            return true;
        }
        void* grown = std::realloc(data_.get(), size);
        if (grown == nullptr) {
            return false;
        }
        static_cast<void>(data_.release());
        data_.reset(static_cast<std::uint8_t*>(grown));
        size_ = size;
        return true;
    }
    std::uint8_t* data() const { return data_.get(); }

  private:
    struct Free {
        void operator()(std::uint8_t* data) const { std::free(data); }
    };
    std::unique_ptr<std::uint8_t, Free> data_;
    std::size_t size_ = 0;
};

// Job-wide line buffers: one line with its pixels in reverse order, and the grey of two lines
// (the line in hand and the one before it).
LineBuffer reversedLine;
LineBuffer grayLine;

bool RotatedWalk(const FilterJob& job, const PageState& page) {
    for (const std::int16_t paperCode : kTurnedPaperCodes) {
        if (job.paperCode == paperCode) {
            return true;
        }
    }
    // The count includes this page's header: back sides have even numbers.
    return job.duplex == kLongEdgeDuplex && page.work != nullptr &&
           page.work->pageHeaderCount % 2 == 0;
}

// The coder could not get its buffer: the job stops like after a failed write.
int NoMemory() {
    PrintError(kErrNoMemory, nullptr);
    RecordJobFailure(kErrNoMemory);
    return kErrNoMemory;
}

// The page stops: nothing more of it can or may reach the printer.
int RecordNotWritten() {
    const int status = JobFailureStatus();
    return status != 0 ? status : kErrPrintPhase;
}

// One record, one write; a termination request stops the page between two records.
bool WriteRecord(const std::uint8_t* record, int length) {
    return !TerminationRequested() && WriteOutput(record, static_cast<std::size_t>(length)) != 0;
}

// The pixels that are coded for a line: its grey for mono jobs, in reverse order for a turned
// walk. The grey of the line before is kept, so lines of different colours but equal grey are
// found equal.
class LinePixels {
  public:
    LinePixels(bool gray, bool rotated, std::size_t width)
        : gray_(gray), rotated_(rotated), width_(width), stride_(kRgbBytes * width) {}

    // The line buffers for the width; false when memory is exhausted.
    bool Reserve() {
        if (rotated_ && !reversedLine.Reserve(gray_ ? width_ : stride_)) {
            return false;
        }
        if (gray_ && !grayLine.Reserve(2 * width_)) {
            return false;
        }
        current_ = grayLine.data();
        previous_ = gray_ ? current_ + width_ : nullptr;
        return true;
    }

    // True when line codes like earlier, the line before it: the same bytes, or the same grey.
    bool SameAs(const std::uint8_t* line, const std::uint8_t* earlier) {
        if (std::memcmp(line, earlier, stride_) == 0) {
            return true;
        }
        if (!gray_) {
            return false;
        }
        Convert(line);
        return std::memcmp(current_, previous_, width_) == 0;
    }

    // The pixels to code for line; valid until the next call.
    const std::uint8_t* Pixels(const std::uint8_t* line) {
        if (gray_) {
            Convert(line);
            const std::uint8_t* pixels = current_;
            if (rotated_) {
                kernels_.reverseGray(reversedLine.data(), current_, width_);
                pixels = reversedLine.data();
            }
            // This line's grey is the one the next line is compared with.
            std::swap(current_, previous_);
            return pixels;
        }
        if (rotated_) {
            kernels_.reverseRgb(reversedLine.data(), line, width_);
            return reversedLine.data();
        }
        return line;
    }

  private:
    // The grey of line into current_, once per line.
    void Convert(const std::uint8_t* line) {
        if (convertedLine_ != line) {
            ConvertToGray(current_, line, static_cast<std::int16_t>(width_));
            convertedLine_ = line;
        }
    }

    const kernels::LineKernels& kernels_ = kernels::SelectedKernels();
    bool gray_;
    bool rotated_;
    std::size_t width_;
    std::size_t stride_;
    std::uint8_t* current_ = nullptr;   // grey of the line in hand
    std::uint8_t* previous_ = nullptr;  // grey of the line before it
    const std::uint8_t* convertedLine_ = nullptr;
};

// The coded line held back in the coder's buffer while the lines after it are equal: its first
// byte counts them. A record stands for 256 lines at most. Owns the coder's buffer.
class RecordMerger {
  public:
    explicit RecordMerger(LineCoder& coder) : coder_(coder) {}
    RecordMerger(const RecordMerger&) = delete;
    RecordMerger& operator=(const RecordMerger&) = delete;
    ~RecordMerger() {
        std::free(coder_.outBuffer);
        coder_.outBuffer = nullptr;
        coder_.outCapacity = 0;
    }

    bool held() const { return held_; }

    // The coder's buffer holds a newly coded line of length bytes.
    void Hold(int length) {
        heldLength_ = length;
        held_ = true;
    }

    // One more line equal to the held one; a full record goes out. False when it could not.
    bool Repeat() {
        if (coder_.outBuffer[0] != kLastMerge) {
            ++coder_.outBuffer[0];
            return true;
        }
        coder_.outBuffer[0] = kFullRecord;
        return Write();
    }

    // Writes the held record, if any; false when it could not.
    bool Write() {
        if (!held_) {
            return true;
        }
        held_ = false;
        return WriteRecord(coder_.outBuffer, heldLength_);
    }

  private:
    LineCoder& coder_;
    bool held_ = false;
    int heldLength_ = 0;
};

}  // namespace

int OutputBand(FilterJob* job, PageState* page) {
    if ((page->flags & kPageBlank) != 0) {
        return 0;
    }
    const std::size_t width = job->pageWidth > 0 ? static_cast<std::size_t>(job->pageWidth) : 0;
    const int height = job->pageHeight;
    const bool gray = job->colorMode == 0;
    const bool rotated = RotatedWalk(*job, *page);
    if (height <= 0 || bandBuffer == nullptr) {
        return 0;
    }
    const std::size_t stride = kRgbBytes * width;
    LinePixels lines(gray, rotated, width);
    if (!lines.Reserve()) {
        return NoMemory();
    }
    LineCoder coder{static_cast<std::int32_t>(gray ? width : stride), 1,
                    static_cast<std::int32_t>(gray ? 1 : kRgbBytes), nullptr, 0};
    RecordMerger records(coder);

    // Equal lines code equally, so a line equal to the one before it is counted without being
    // coded.
    const std::uint8_t* previous = nullptr;
    for (int k = 0; k < height; ++k) {
        std::uint8_t* line =
            bandBuffer + static_cast<std::size_t>(rotated ? height - 1 - k : k) * stride;
        page->currentLine = line;
        const bool same = records.held() && lines.SameAs(line, previous);
        previous = line;
        if (same) {
            if (!records.Repeat()) {
                return RecordNotWritten();
            }
            continue;
        }
        if (!records.Write()) {
            return RecordNotWritten();
        }
        coder.repeatCount = 1;
        const int length = CompressLine(&coder, lines.Pixels(line));
        if (length < 0) {
            return NoMemory();
        }
        records.Hold(length);
    }
    return records.Write() ? 0 : RecordNotWritten();
}
