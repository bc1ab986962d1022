#include "page_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "job_loop.h"
#include "termination.h"

std::uint8_t* bandBuffer = nullptr;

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

// Reads up to length bytes of page data; stops early only at the end of the input or on an
// error. A termination request is acted on at once, also when it interrupts a blocked read.
std::size_t ReadPageData(int input, std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        HonourTermination();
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
    HonourTermination();
    return done;
}

bool WriteSpool(const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(spoolFd, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// Reads the band back from the spool file; false when it cannot be read whole.
bool ReadSpool(std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = read(spoolFd, data + done, length - done);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                HonourTermination();
                continue;
            }
            return false;
        }
        if (got == 0) {
            return false;
        }
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The band read from the input: 0 when at least one byte came, 1 when none did.
int ReadBandFromInput(const FilterJob* job, std::size_t bandSize) {
    if (ReadPageData(job->input, bandBuffer, bandSize) == 0) {
        std::fputs("ERROR:   Reading pixels failed\n", stderr);
        return 1;
    }
    if (spoolFd >= 0 && !WriteSpool(bandBuffer, bandSize)) {
        std::fputs(
            "ERROR: Writing raster data to temporary file failed,just ONE copy will be "
            "printed!\n",
            stderr);
        RemoveSpoolFile();
    }
    return 0;
}

}  // namespace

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
        if (AllocBandBuffer(job->bytesPerLine, page->bandHeight) != 0) {
            return 1;
        }
        const std::size_t bandSize = static_cast<std::size_t>(job->bytesPerLine) *
                                     static_cast<std::size_t>(page->bandHeight);
        if (copyIndex == 0) {
            if (ReadBandFromInput(job, bandSize) != 0) {
                FreeBandBuffer();
                return pageStatus;
            }
        } else {
            if (spoolFd < 0) {
                FreeBandBuffer();
                return 1;
            }
            if (!ReadSpool(bandBuffer, bandSize)) {
                std::fputs("ERROR: Reading raster data from temporary file failed!\n", stderr);
                FreeBandBuffer();
                return 1;
            }
        }
        if (pageStatus != 0) {
            FreeBandBuffer();
            return pageStatus;
        }
        const int startStatus = gPrinterOps.startPage(job, page);
        if ((startStatus & 0xFFFF) != 0) {
            std::fputs("ERROR: Initializing the printer for new page failed.\n", stderr);
            FreeBandBuffer();
            return startStatus;
        }
        pageStatus = gPrinterOps.outputBand(job, page);
        FreeBandBuffer();
        linesDone += page->bandHeight;
        if (linesDone >= job->pageHeight) {
            return pageStatus;
        }
    }
}

int AllocBandBuffer(std::int32_t bytesPerLine, std::int16_t lines) {
    // A band without lines would never finish the page.
    if (bytesPerLine <= 0 || lines <= 0) {
        std::fputs("Invalid Parameter(s).\n", stderr);
        return 1;
    }
    FreeBandBuffer();
    bandBuffer = static_cast<std::uint8_t*>(
        std::calloc(static_cast<std::size_t>(bytesPerLine), static_cast<std::size_t>(lines)));
    if (bandBuffer == nullptr) {
        std::fputs("ERROR: Insufficient memory!\n", stderr);
        return 1;
    }
    return 0;
}

void FreeBandBuffer() {
    std::free(bandBuffer);
    bandBuffer = nullptr;
}
