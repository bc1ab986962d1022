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
#include "termination.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <tmmintrin.h>
#endif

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

// The coder's buffer belongs to one page.
class CoderRelease {
  public:
    explicit CoderRelease(LineCoder& coder) : coder_(coder) {}
    CoderRelease(const CoderRelease&) = delete;
    CoderRelease& operator=(const CoderRelease&) = delete;
    ~CoderRelease() {
        std::free(coder_.outBuffer);
        coder_.outBuffer = nullptr;
        coder_.outCapacity = 0;
    }

  private:
    LineCoder& coder_;
};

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

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QV_REVERSE_SSSE3 1

// Five pixels a step: 16 bytes from one byte before the five source pixels, their order turned,
// stored as 16 bytes of which the last is overwritten by the next step. Returns the pixels done.
__attribute__((target("ssse3"))) std::size_t ReverseRgbBlocks(std::uint8_t* dst,
                                                              const std::uint8_t* src,
                                                              std::size_t pixels) {
    const __m128i turn = _mm_setr_epi8(13, 14, 15, 10, 11, 12, 7, 8, 9, 4, 5, 6, 1, 2, 3, 0);
    std::size_t j = 0;
    for (; j + 6 <= pixels; j += 5) {
        const std::size_t first = pixels - 5 - j;  // source pixel that ends up last
        const __m128i block =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + kRgbBytes * first - 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + kRgbBytes * j),
                         _mm_shuffle_epi8(block, turn));
    }
    return j;
}

__attribute__((target("ssse3"))) std::size_t ReverseGrayBlocks(std::uint8_t* dst,
                                                               const std::uint8_t* src,
                                                               std::size_t pixels) {
    const __m128i turn = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    std::size_t j = 0;
    for (; j + 16 <= pixels; j += 16) {
        const __m128i block =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + pixels - 16 - j));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), _mm_shuffle_epi8(block, turn));
    }
    return j;
}
#endif

void ReverseRgb(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels) {
    std::size_t j = 0;
#if defined(QV_REVERSE_SSSE3)
    if (__builtin_cpu_supports("ssse3")) {
        j = ReverseRgbBlocks(dst, src, pixels);
    }
#endif
    for (; j < pixels; ++j) {
        const std::uint8_t* from = src + kRgbBytes * (pixels - 1 - j);
        std::uint8_t* to = dst + kRgbBytes * j;
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
    }
}

void ReverseGray(std::uint8_t* dst, const std::uint8_t* src, std::size_t pixels) {
    std::size_t j = 0;
#if defined(QV_REVERSE_SSSE3)
    if (__builtin_cpu_supports("ssse3")) {
        j = ReverseGrayBlocks(dst, src, pixels);
    }
#endif
    for (; j < pixels; ++j) {
        dst[j] = src[pixels - 1 - j];
    }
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
    if (rotated && !reversedLine.Reserve(gray ? width : stride)) {
        return NoMemory();
    }
    if (gray && !grayLine.Reserve(2 * width)) {
        return NoMemory();
    }

    LineCoder coder{static_cast<std::int32_t>(stride), 1, static_cast<std::int32_t>(kRgbBytes),
                    nullptr, 0};
    const CoderRelease release(coder);
    if (gray) {
        coder.lineBytes = static_cast<std::int32_t>(width);
        coder.pixelBytes = 1;
    }
    std::uint8_t* grayCurrent = grayLine.data();
    std::uint8_t* grayPrevious = gray ? grayCurrent + width : nullptr;

    // The held line is the coded line in the coder's buffer; its first byte counts the equal
    // lines that followed it. Equal lines code equally, so a line equal to the one before it
    // is counted without being coded.
    bool held = false;
    int heldLength = 0;
    const std::uint8_t* previous = nullptr;
    for (int k = 0; k < height; ++k) {
        std::uint8_t* line =
            bandBuffer + static_cast<std::size_t>(rotated ? height - 1 - k : k) * stride;
        page->currentLine = line;
        bool converted = false;
        bool same = false;
        if (held) {
            same = std::memcmp(line, previous, stride) == 0;
            if (!same && gray) {
                // Different colours can still give the same grey.
                ConvertToGray(grayCurrent, line, static_cast<std::int16_t>(width));
                converted = true;
                same = std::memcmp(grayCurrent, grayPrevious, width) == 0;
            }
        }
        previous = line;
        if (same) {
            if (coder.outBuffer[0] != kLastMerge) {
                ++coder.outBuffer[0];
                continue;
            }
            // A record stands for 256 lines at most; the next line starts a new one.
            coder.outBuffer[0] = kFullRecord;
            held = false;
            if (!WriteRecord(coder.outBuffer, heldLength)) {
                return RecordNotWritten();
            }
            continue;
        }
        if (held) {
            held = false;
            if (!WriteRecord(coder.outBuffer, heldLength)) {
                return RecordNotWritten();
            }
        }

        const std::uint8_t* pixels = line;
        if (gray) {
            if (!converted) {
                ConvertToGray(grayCurrent, line, static_cast<std::int16_t>(width));
            }
            pixels = grayCurrent;
            if (rotated) {
                ReverseGray(reversedLine.data(), grayCurrent, width);
                pixels = reversedLine.data();
            }
            std::swap(grayCurrent, grayPrevious);
        } else if (rotated) {
            ReverseRgb(reversedLine.data(), line, width);
            pixels = reversedLine.data();
        }
        coder.repeatCount = 1;
        const int length = CompressLine(&coder, pixels);
        if (length < 0) {
            return NoMemory();
        }
        heldLength = length;
        held = true;
    }
    if (held && !WriteRecord(coder.outBuffer, heldLength)) {
        return RecordNotWritten();
    }
    return 0;
}
