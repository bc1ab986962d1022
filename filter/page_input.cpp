#include "page_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "band_buffer.h"
#include "copy_spool.h"
#include "job_outcome.h"
#include "printer_ops.h"
#include "termination.h"
#include "write_all.h"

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

// The C locale's whitespace.
constexpr bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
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
    }
    return done;
}

// The band from the input, copied to the spool file when there is one. zero: the band is known
// to be zero, so a short read leaves nothing to clear.
BandRead ReadBandFromInput(const FilterJob* job, std::size_t bandSize, bool zero) {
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
    // The part that did not arrive is zero; what arrived is not cleared first.
    if (!zero) {
        std::memset(bandBuffer + got, 0, bandSize - got);
    }
    if (spoolFd >= 0 && !WriteAll(spoolFd, {bandBuffer, bandSize})) {
        std::fputs(
            "ERROR: Writing raster data to temporary file failed,just ONE copy will be "
            "printed!\n",
            stderr);
        RemoveSpoolFile();
    }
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

int ReadPpmHeader(int input) {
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
        // Width, height and maximum value are not used: the paper information file gives
        // the raster size.
        if (index == 0 && std::string_view(token, length) != "P6") {
            return -1;
        }
    }
    return 0;
}

int ReadPage(FilterJob* job, PageState* page) {
    if (job->pageHeight <= 0) {
        return 0;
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
            copyIndex == 0 ? ReadBandFromInput(job, bandSize, zero) : ReadBandFromSpool(bandSize);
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
