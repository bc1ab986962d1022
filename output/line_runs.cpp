#include "output/line_runs.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "filter_base/job_outcome.h"
#include "filter_base/output_sink.h"
#include "filter_base/termination.h"
#include "output/gray_conversion.h"
#include "output/pixel_kernels.h"
#include "settings/error_report.h"

namespace {

constexpr std::size_t kRgbBytes = 3;
// A record stands for 256 lines at most (repeat byte 0xFF).
constexpr std::uint32_t kRecordLines = 256;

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

// A buffer could not be had: the job stops like after a failed write.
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
bool WriteRecord(const std::uint8_t* record, std::size_t length) {
    return !TerminationRequested() && WriteOutput(record, length) != 0;
}

// A kept run: its length and line count, the coded line, and its length again so the runs
// can be walked backwards.
struct RunHead {
    std::uint32_t length;
    std::uint32_t lines;
};
constexpr std::size_t kRunOverhead = sizeof(RunHead) + sizeof(std::uint32_t);
constexpr std::size_t kFirstStoreSize = std::size_t{1} << 20;

}  // namespace

bool LineRuns::LinePixels::Reserve(bool gray, bool turned, std::size_t width) {
    gray_ = gray;
    turned_ = turned;
    width_ = width;
    stride_ = kRgbBytes * width;
    if (turned_ && !reversedLine.Reserve(gray_ ? width_ : stride_)) {
        return false;
    }
    if (gray_ && !grayLine.Reserve(2 * width_)) {
        return false;
    }
    current_ = gray_ ? grayLine.data() : nullptr;
    previous_ = gray_ ? current_ + width_ : nullptr;
    return true;
}

void LineRuns::LinePixels::Convert() {
    if (!converted_) {
        ConvertToGray(current_, line_, static_cast<std::int16_t>(width_));
        converted_ = true;
    }
}

bool LineRuns::LinePixels::SameAsBefore(const std::uint8_t* earlier) {
    if (std::memcmp(line_, earlier, stride_) == 0) {
        return true;
    }
    if (!gray_) {
        return false;
    }
    Convert();
    return std::memcmp(current_, previous_, width_) == 0;
}

const std::uint8_t* LineRuns::LinePixels::Pixels() {
    const kernels::LineKernels& kernels = kernels::SelectedKernels();
    if (gray_) {
        Convert();
        const std::uint8_t* pixels = current_;
        if (turned_) {
            kernels.reverseGray(reversedLine.data(), current_, width_);
            pixels = reversedLine.data();
        }
        // This line's grey is the one the next line is compared with.
        std::swap(current_, previous_);
        return pixels;
    }
    if (turned_) {
        kernels.reverseRgb(reversedLine.data(), line_, width_);
        return reversedLine.data();
    }
    return line_;
}

LineRuns::~LineRuns() {
    Release();
}

void LineRuns::Release() {
    std::free(coder_.outBuffer);
    coder_.outBuffer = nullptr;
    coder_.outCapacity = 0;
}

int LineRuns::Begin(const FilterJob& job, bool turned, RunSink* sink) {
    sink_ = sink;
    held_ = false;
    heldLength_ = 0;
    heldLines_ = 0;
    previous_ = nullptr;
    Release();
    const std::size_t width = job.pageWidth > 0 ? static_cast<std::size_t>(job.pageWidth) : 0;
    const bool gray = job.colorMode == 0;
    if (!pixels_.Reserve(gray, turned, width)) {
        return NoMemory();
    }
    coder_ = LineCoder{static_cast<std::int32_t>(gray ? width : kRgbBytes * width), 1,
                       static_cast<std::int32_t>(gray ? 1 : kRgbBytes), nullptr, 0};
    return 0;
}

int LineRuns::Add(const std::uint8_t* line) {
    // Equal lines code equally, so a line equal to the one before it is counted without being
    // coded.
    pixels_.Take(line);
    const bool same = held_ && pixels_.SameAsBefore(previous_);
    previous_ = line;
    if (same) {
        ++heldLines_;
        return 0;
    }
    if (held_) {
        held_ = false;
        const int status = sink_->TakeRun(coder_.outBuffer, heldLength_, heldLines_);
        if (status != 0) {
            return status;
        }
    }
    coder_.repeatCount = 1;
    const int length = CompressLine(&coder_, pixels_.Pixels());
    if (length < 0) {
        return NoMemory();
    }
    heldLength_ = static_cast<std::size_t>(length);
    heldLines_ = 1;
    held_ = true;
    return 0;
}

int LineRuns::End() {
    int status = 0;
    if (held_) {
        held_ = false;
        status = sink_->TakeRun(coder_.outBuffer, heldLength_, heldLines_);
    }
    Release();
    return status;
}

int WriteRun(std::uint8_t* coded, std::size_t length, std::uint32_t lines) {
    while (lines > 0) {
        const std::uint32_t record = lines < kRecordLines ? lines : kRecordLines;
        coded[0] = static_cast<std::uint8_t>(record - 1);
        if (!WriteRecord(coded, length)) {
            return RecordNotWritten();
        }
        lines -= record;
    }
    return 0;
}

RunStore::~RunStore() {
    std::free(data_);
}

bool RunStore::Keep(const std::uint8_t* coded, std::size_t length, std::uint32_t lines) {
    const std::size_t needed = used_ + length + kRunOverhead;
    if (needed > capacity_) {
        std::size_t grown = capacity_ > 0 ? capacity_ : kFirstStoreSize;
        while (grown < needed) {
            grown *= 2;
        }
        void* data = std::realloc(data_, grown);
        if (data == nullptr) {
            return false;
        }
        data_ = static_cast<std::uint8_t*>(data);
        capacity_ = grown;
    }
    const RunHead head{static_cast<std::uint32_t>(length), lines};
    std::uint8_t* at = data_ + used_;
    std::memcpy(at, &head, sizeof head);
    std::memcpy(at + sizeof head, coded, length);
    std::memcpy(at + sizeof head + length, &head.length, sizeof head.length);
    used_ = needed;
    return true;
}

int RunStore::WriteAll(bool backwards) {
    int status = 0;
    if (backwards) {
        std::size_t end = used_;
        while (end > 0 && status == 0) {
            std::uint32_t length;
            std::memcpy(&length, data_ + end - sizeof length, sizeof length);
            const std::size_t start = end - length - kRunOverhead;
            RunHead head;
            std::memcpy(&head, data_ + start, sizeof head);
            status = WriteRun(data_ + start + sizeof head, length, head.lines);
            end = start;
        }
    } else {
        std::size_t start = 0;
        while (start < used_ && status == 0) {
            RunHead head;
            std::memcpy(&head, data_ + start, sizeof head);
            status = WriteRun(data_ + start + sizeof head, head.length, head.lines);
            start += head.length + kRunOverhead;
        }
    }
    used_ = 0;
    return status;
}
