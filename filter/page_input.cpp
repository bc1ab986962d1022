#include "page_input.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "job_loop.h"
#include "termination.h"
#include "write_all.h"

// Under AddressSanitizer a released band is poisoned: the storage is kept, and a use after
// FreeBandBuffer must still be caught.
#if defined(__SANITIZE_ADDRESS__)
#define QV_POISON_BANDS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_POISON_BANDS 1
#endif
#endif
#ifdef QV_POISON_BANDS
#include <sanitizer/asan_interface.h>
#endif

std::uint8_t* bandBuffer = nullptr;

namespace {

void Poison([[maybe_unused]] const std::uint8_t* data, [[maybe_unused]] std::size_t size) {
#ifdef QV_POISON_BANDS
    ASAN_POISON_MEMORY_REGION(data, size);
#endif
}

void Unpoison([[maybe_unused]] const std::uint8_t* data, [[maybe_unused]] std::size_t size) {
#ifdef QV_POISON_BANDS
    ASAN_UNPOISON_MEMORY_REGION(data, size);
#endif
}

// Large pages for the page storage, where the system offers them on request: a 26 MB page
// then costs a dozen faults on its first print instead of thousands. A refusal costs only speed.
void AskForHugePages(std::uint8_t* data, std::size_t size) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
    if (end > first) {
        (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
}

struct FreeStorage {
    void operator()(std::uint8_t* data) const { std::free(data); }
};

// The page storage outlives a print: a fresh 26 MB buffer for every print costs a page fault
// for every 4 KiB and a clearing pass over the page. It is released at process end.
class BandStorage {
  public:
    BandStorage() = default;
    ~BandStorage() { Unpoison(data_.get(), size_); }
    BandStorage(const BandStorage&) = delete;
    BandStorage& operator=(const BandStorage&) = delete;

    // size bytes, nullptr when memory is exhausted; *zero tells whether they are known zero.
    // The caller is taken to write into them.
    std::uint8_t* Acquire(std::size_t size, bool* zero) {
        if (data_ == nullptr || size != size_) {
            // The old band goes first: never two pages in memory at once.
            Unpoison(data_.get(), size_);
            data_.reset();
            size_ = 0;
            // calloc of a page-sized block maps fresh zero pages: nothing to clear.
            data_.reset(static_cast<std::uint8_t*>(std::calloc(size > 0 ? size : 1, 1)));
            if (data_ == nullptr) {
                return nullptr;
            }
            AskForHugePages(data_.get(), size);
            size_ = size;
            zeroed_ = true;
        }
        Unpoison(data_.get(), size_);
        *zero = zeroed_;
        zeroed_ = false;
        return data_.get();
    }

    void Release() { Poison(data_.get(), size_); }

  private:
    std::unique_ptr<std::uint8_t, FreeStorage> data_;
    std::size_t size_ = 0;
    bool zeroed_ = false;
};

BandStorage bandStorage;

std::size_t BandSize(std::int32_t bytesPerLine, std::int16_t lines) {
    return static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(lines);
}

// AllocBandBuffer without the clearing: *zero tells whether the band is known to be zero, so
// a reader that fills it clears only what it did not fill.
int PrepareBand(std::int32_t bytesPerLine, std::int16_t lines, bool* zero) {
    if (bytesPerLine == 0) {
        std::fputs("Invalid Parameter(s).\n", stderr);
        return 1;
    }
    FreeBandBuffer();
    // A negative width or line count asks for more than any memory holds.
    const bool possible = bytesPerLine > 0 && lines >= 0;
    bandBuffer = possible ? bandStorage.Acquire(BandSize(bytesPerLine, lines), zero) : nullptr;
    if (bandBuffer == nullptr) {
        std::fputs("ERROR: Insufficient memory!\n", stderr);
        return 1;
    }
    return 0;
}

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

// Reads up to length bytes of page data straight into data; stops early only at the end of
// the input or on an error. A termination request is acted on at once, also while the read
// waits for data.
std::size_t ReadPageData(int input, std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    {
        const TerminationGate gate;
        while (done < length) {
            gate.WaitForInput(input);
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
    }
    // A request held back during the last read.
    HonourTermination();
    return done;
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
// zero: the band is known to be zero, so a short read leaves nothing to clear.
int ReadBandFromInput(const FilterJob* job, std::size_t bandSize, bool zero) {
    const std::size_t got = ReadPageData(job->input, bandBuffer, bandSize);
    if (got == 0) {
        std::fputs("ERROR:   Reading pixels failed\n", stderr);
        return 1;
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
    return 0;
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
        if (PrepareBand(job->bytesPerLine, page->bandHeight, &zero) != 0) {
            return 1;
        }
        const std::size_t bandSize = BandSize(job->bytesPerLine, page->bandHeight);
        if (copyIndex == 0) {
            if (ReadBandFromInput(job, bandSize, zero) != 0) {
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
        // A band without lines would never finish the page.
        if (linesDone >= job->pageHeight || page->bandHeight <= 0) {
            return pageStatus;
        }
    }
}

int AllocBandBuffer(std::int32_t bytesPerLine, std::int16_t lines) {
    bool zero = false;
    if (PrepareBand(bytesPerLine, lines, &zero) != 0) {
        return 1;
    }
    if (!zero) {
        std::memset(bandBuffer, 0, BandSize(bytesPerLine, lines));
    }
    return 0;
}

void FreeBandBuffer() {
    // The storage is kept for the next print; to every caller the band is gone.
    if (bandBuffer != nullptr) {
        bandStorage.Release();
        bandBuffer = nullptr;
    }
}
