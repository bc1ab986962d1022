// The 1796-byte PWG page header that starts every printed page.
#include "output/page_header.h"

#include <string_view>

#include "filter_base/output_sink.h"
#include "filter_base/termination.h"
#include "output/blank_page.h"

namespace {

// Byte offsets of the fields that are not zero.
constexpr std::size_t kMediaClassOffset = 0;  // "PwgRaster"
constexpr std::size_t kMediaTypeOffset = 128;
constexpr std::size_t kHwResolutionOffset = 276;  // two values
constexpr std::size_t kPageSizeOffset = 352;      // two values, points
constexpr std::size_t kWidthOffset = 372;
constexpr std::size_t kHeightOffset = 376;
constexpr std::size_t kBitsPerColorOffset = 384;
constexpr std::size_t kBitsPerPixelOffset = 388;
constexpr std::size_t kBytesPerLineOffset = 392;
constexpr std::size_t kColorSpaceOffset = 400;
constexpr std::size_t kNumColorsOffset = 420;

constexpr std::string_view kMediaClass = "PwgRaster";
constexpr std::string_view kMediaType = "auto";
constexpr std::uint32_t kResolution = 300;
constexpr std::uint32_t kBitsPerColor = 8;

struct ColorLayout {
    std::uint32_t bitsPerPixel;
    std::uint32_t bytesPerPixel;
    std::uint32_t colorSpace;
    std::uint32_t numColors;
};
constexpr ColorLayout kColorLayout = {24, 3, 19, 3};  // sRGB
constexpr ColorLayout kGrayLayout = {8, 1, 18, 1};    // sGray

void PutText(PageHeader& header, std::size_t offset, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        header[offset + i] = static_cast<std::uint8_t>(text[i]);
    }
}

// Header integers are 32-bit big-endian.
void PutNumber(PageHeader& header, std::size_t offset, std::uint32_t value) {
    header[offset] = static_cast<std::uint8_t>(value >> 24);
    header[offset + 1] = static_cast<std::uint8_t>(value >> 16);
    header[offset + 2] = static_cast<std::uint8_t>(value >> 8);
    header[offset + 3] = static_cast<std::uint8_t>(value);
}

// The 16-bit job fields keep their sign when widened.
std::uint32_t Widened(std::int16_t value) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

}  // namespace

PageHeader BuildPageHeader(const FilterJob& job) {
    const ColorLayout& layout = job.colorMode != 0 ? kColorLayout : kGrayLayout;
    PageHeader header{};
    PutText(header, kMediaClassOffset, kMediaClass);
    PutText(header, kMediaTypeOffset, kMediaType);
    PutNumber(header, kHwResolutionOffset, kResolution);
    PutNumber(header, kHwResolutionOffset + 4, kResolution);
    PutNumber(header, kPageSizeOffset, Widened(job.paperWidth));
    PutNumber(header, kPageSizeOffset + 4, Widened(job.paperHeight));
    PutNumber(header, kWidthOffset, Widened(job.pageWidth));
    PutNumber(header, kHeightOffset, Widened(job.pageHeight));
    PutNumber(header, kBitsPerColorOffset, kBitsPerColor);
    PutNumber(header, kBitsPerPixelOffset, layout.bitsPerPixel);
    PutNumber(header, kBytesPerLineOffset, Widened(job.pageWidth) * layout.bytesPerPixel);
    PutNumber(header, kColorSpaceOffset, layout.colorSpace);
    PutNumber(header, kNumColorsOffset, layout.numColors);
    return header;
}

int StartPage(FilterJob* job, PageState* page) {
    if (TestBlankPage(job, page) == 1) {
        return 0;
    }
    WritePageHeader(job, page);
    return 0;
}

void WritePageHeader(FilterJob* job, PageState* page) {
    // Safe point: once a request is waiting the header is not written; the page stops.
    if (TerminationRequested()) {
        return;
    }
    const PageHeader header = BuildPageHeader(*job);
    // The count decides the sides of long-edge duplex, so only a header that went out counts.
    if (WriteOutput(header.data(), header.size()) != 0 && page->work != nullptr) {
        ++page->work->pageHeaderCount;
    }
}
