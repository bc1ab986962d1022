#include "filter/page_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "filter/printer_ops.h"
#include "filter_base/band_buffer.h"
#include "filter_base/copy_spool.h"
#include "filter_base/job_outcome.h"
#include "filter_base/termination.h"
#include "output/page_stream.h"
#include "settings/decimal_text.h"
#include "settings/text_chars.h"
#include "settings/write_all.h"

namespace {

// A token of the PPM header has at most this many characters.
constexpr std::size_t kTokenLimit = 70;
constexpr int kHeaderTokens = 4;

enum class ByteResult { kByte, kEnd };

// One byte of the page stream; an error counts as the end of the stream.
ByteResult ReadByte(int input, char* byte) {
    for (;;) {
        const ssize_t got = read(input, byte, 1);
        if (got == 1) {
            return ByteResult::kByte;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        return ByteResult::kEnd;
    }
}

// The only maximum value of the raster the filter reads: 8 bits a colour.
constexpr std::int32_t kMaximumValue = 255;

// True when text is a decimal number: an optional sign, then digits and nothing else.
bool IsDecimalNumber(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// How a band's raster was got.
enum class BandRead {
    kRead,     // the band is in bandBuffer
    kMissing,  // no byte of it came from the input (reported)
    kFailed,   // it could not be read back from the spool file (reported, or no spool file)
    kStopped,  // a termination request came first
};

// Reads up to length bytes of page data straight into data; stops early only at the end of
// the input, on an error or at a termination request, which is seen at once, also while the
// read waits for data.
constexpr std::size_t kShortRead = 64 * 1024;
constexpr long kFillPause = 1'000'000;  // nanoseconds

std::size_t ReadPageData(int input, std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    const TerminationGate gate;
    while (done < length && gate.WaitForInput(input)) {
        const ssize_t got = read(input, data + done, length - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
        // Ghostscript writes 4 KiB at a time: a reader woken for each of them takes the
        // processor from it. After a short read the pipe is left to fill for a moment.
        if (done < length && static_cast<std::size_t>(got) < kShortRead) {
            gate.Pause(kFillPause);
        }
    }
    return done;
}

// Copies what was read to the spool file, when there is one; a failed write ends the spool file
// and only this print is made.
void Spool(const std::uint8_t* data, std::size_t size) {
    if (spoolFd >= 0 && !WriteAll(spoolFd, {data, size})) {
        std::fputs(
            "ERROR: Writing raster data to temporary file failed,just ONE copy will be "
            "printed!\n",
            stderr);
        RemoveSpoolFile();
    }
}

// Missing raster data (a page cut short) is printed white, not as a block of toner.
constexpr std::uint8_t kMissingData = 0xFF;

// The band from the input, copied to the spool file when there is one.
BandRead ReadBandFromInput(const FilterJob* job, std::size_t bandSize) {
    const std::size_t got = ReadPageData(job->input, bandBuffer, bandSize);
    // A request held back during the last read is delivered when the gate closes.
    if (TerminationRequested()) {
        return BandRead::kStopped;
    }
    if (got == 0) {
        std::fputs("ERROR:   Reading pixels failed\n", stderr);
        RecordIncompleteJob(1);
        return BandRead::kMissing;
    }
    std::memset(bandBuffer + got, kMissingData, bandSize - got);
    Spool(bandBuffer, bandSize);
    return BandRead::kRead;
}

// The band read back from the spool file, for the second and later prints.
BandRead ReadBandFromSpool(std::size_t bandSize) {
    if (spoolFd < 0) {
        return BandRead::kFailed;
    }
    std::size_t done = 0;
    while (done < bandSize) {
        const ssize_t got = read(spoolFd, bandBuffer + done, bandSize - done);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (TerminationRequested()) {
                return BandRead::kStopped;
            }
            continue;
        }
        if (got <= 0) {
            std::fputs("ERROR: Reading raster data from temporary file failed!\n", stderr);
            return BandRead::kFailed;
        }
        done += static_cast<std::size_t>(got);
    }
    return BandRead::kRead;
}

// A page read from the input is printed this many bytes of lines at a time, each piece while
// it is in cache.
constexpr std::size_t kChunkBytes = std::size_t{512} << 10;

// Two chunks, taken in turn, so the last line of one is still there while the next is coded.
// Kept for the next page; released at process end.
class ChunkStorage {
  public:
    // Two chunks of size bytes each; false when memory is exhausted.
    bool Get(std::size_t size, std::uint8_t* (&chunks)[2]) {
        if (size > size_) {
            data_.reset(static_cast<std::uint8_t*>(std::malloc(2 * size)));
            size_ = data_ != nullptr ? size : 0;
            if (data_ == nullptr) {
                return false;
            }
        }
        chunks[0] = data_.get();
        chunks[1] = data_.get() + size;
        return true;
    }

  private:
    struct Free {
        void operator()(std::uint8_t* data) const { std::free(data); }
    };
    std::unique_ptr<std::uint8_t, Free> data_;
    std::size_t size_ = 0;
};

ChunkStorage chunkStorage;

// The page read from the input and printed a chunk of lines at a time; each chunk also goes to
// the spool file. The bytes are those of the whole band through startPage and outputBand.
int StreamPage(FilterJob* job, PageState* page) {
    const std::size_t stride = static_cast<std::size_t>(job->bytesPerLine);
    const int chunkLines = static_cast<int>(
        std::max<std::size_t>(1, std::min<std::size_t>(kChunkBytes / stride, job->pageHeight)));
    std::uint8_t* chunks[2];
    if (!chunkStorage.Get(stride * static_cast<std::size_t>(chunkLines), chunks)) {
        std::fputs("ERROR: Insufficient memory!\n", stderr);
        return 1;
    }
    PageStream stream;
    bool ended = false;
    int status = 0;
    int lines = 0;
    for (int done = 0; done < job->pageHeight; done += lines) {
        lines = std::min(chunkLines, job->pageHeight - done);
        std::uint8_t* chunk = chunks[(done / chunkLines) % 2];
        const std::size_t size = stride * static_cast<std::size_t>(lines);
        const std::size_t got = ended ? 0 : ReadPageData(job->input, chunk, size);
        if (TerminationRequested()) {
            return 1;
        }
        ended = got < size;
        if (done == 0 && got == 0) {
            std::fputs("ERROR:   Reading pixels failed\n", stderr);
            RecordIncompleteJob(1);
            return 0;
        }
        std::memset(chunk + got, kMissingData, size - got);
        Spool(chunk, size);
        if (done == 0) {
            status = stream.Begin(job, page);
        }
        if (status == 0) {
            status = stream.Add(chunk, lines);
        }
        if (TerminationRequested()) {
            return 1;
        }
        if (status != 0) {
            return status;
        }
    }
    status = stream.Finish();
    return TerminationRequested() ? 1 : status;
}

}  // namespace

void PrepareInput(int input) {
    // The size an unprivileged process may ask for by default. Anything but a pipe refuses,
    // and so does a pipe when the user's pipe allowance is spent, which only costs speed.
    constexpr int kInputPipeSize = 1 << 20;
    const int size = fcntl(input, F_GETPIPE_SZ);
    if (size >= 0 && size < kInputPipeSize) {
        (void)fcntl(input, F_SETPIPE_SZ, kInputPipeSize);
    }
}

int ReadPpmHeader(int input, std::int16_t width, std::int16_t height) {
    // What the width, height and maximum value must be when they are numbers.
    const std::int32_t expected[kHeaderTokens] = {0, width, height, kMaximumValue};
    char token[kTokenLimit + 1];
    bool firstByte = true;
    for (int index = 0; index < kHeaderTokens; ++index) {
        char c = 0;
        // The start of a token: comments are skipped, whitespace is not allowed.
        for (;;) {
            if (ReadByte(input, &c) == ByteResult::kEnd) {
                return firstByte ? 1 : -1;
            }
            firstByte = false;
            if (c != '#') {
                break;
            }
            do {
                if (ReadByte(input, &c) == ByteResult::kEnd) {
                    return -1;
                }
            } while (c != '\n' && c != '\r');
        }
        if (IsSpace(c)) {
            return -1;
        }
        std::size_t length = 0;
        while (!IsSpace(c)) {
            if (length == kTokenLimit) {
                return -1;
            }
            token[length++] = c;
            if (ReadByte(input, &c) == ByteResult::kEnd) {
                return -1;
            }
        }
        const std::string_view text(token, length);
        if (index == 0 && text != "P6") {
            return -1;
        }
        // The paper information file gives the raster size; a page that claims another one
        // would be read out of step with the stream.
        if (index > 0 && IsDecimalNumber(text) && ReadDecimal(text) != expected[index]) {
            return -1;
        }
    }
    return 0;
}

int ReadPage(FilterJob* job, PageState* page) {
    if (job->pageHeight <= 0) {
        return 0;
    }
    // A print from the spool file is read whole first: should the file fail halfway, nothing of
    // the page has gone out.
    if (copyIndex == 0 && page->bandHeight == job->pageHeight && job->bytesPerLine > 0 &&
        job->bytesPerLine == 3 * std::int32_t{job->pageWidth} && PagesStreamed()) {
        return StreamPage(job, page);
    }
    int linesDone = 0;
    int pageStatus = 0;
    for (;;) {
        bool zero = false;
        if (AllocBandBuffer(job->bytesPerLine, page->bandHeight, &zero) != 0) {
            return 1;
        }
        const std::size_t bandSize = BandSize(job->bytesPerLine, page->bandHeight);
        const BandRead read =
            copyIndex == 0 ? ReadBandFromInput(job, bandSize) : ReadBandFromSpool(bandSize);
        if (read != BandRead::kRead) {
            FreeBandBuffer();
            // Nothing of a missing raster was sent: the job goes on.
            return read == BandRead::kMissing ? pageStatus : 1;
        }
        if (pageStatus != 0) {
            FreeBandBuffer();
            return pageStatus;
        }
        const int startStatus = gPrinterOps.startPage(job, page);
        // A request that came meanwhile stopped the page before its header.
        if (TerminationRequested()) {
            FreeBandBuffer();
            return 1;
        }
        if ((startStatus & 0xFFFF) != 0) {
            std::fputs("ERROR: Initializing the printer for new page failed.\n", stderr);
            FreeBandBuffer();
            return startStatus;
        }
        pageStatus = gPrinterOps.outputBand(job, page);
        FreeBandBuffer();
        linesDone += page->bandHeight;
        // A band without lines would never finish the page.
        if (linesDone >= job->pageHeight || page->bandHeight <= 0) {
            return pageStatus;
        }
    }
}
