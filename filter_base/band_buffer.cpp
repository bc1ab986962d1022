#include "filter_base/band_buffer.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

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

}  // namespace

std::size_t BandSize(std::int32_t bytesPerLine, std::int16_t lines) {
    return static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(lines);
}

int AllocBandBuffer(std::int32_t bytesPerLine, std::int16_t lines, bool* zero) {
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

void FreeBandBuffer() {
    // The storage is kept for the next print; to every caller the band is gone.
    if (bandBuffer != nullptr) {
        bandStorage.Release();
        bandBuffer = nullptr;
    }
}
