/*
 * Encodes one raster with the PWG writer and cuts the resulting stream into sync word, page header
 * and coded lines, so that a test can compare the body alone.
 */
#include "tests/output/cups_encoder.h"

#include "tests/support/pwg_writer.h"

namespace {

constexpr std::size_t kSyncSize = 4;
// The stream is laid out as 4 bytes of sync word, 1796 bytes of header, then the body, which
// starts at byte 1800.
constexpr std::size_t kHeaderSize = 1796;

}  // namespace

CupsPage CupsEncodePage(std::span<const std::uint8_t> raster, unsigned width, unsigned height,
                        unsigned bytesPerPixel, unsigned paperWidth, unsigned paperHeight) {
    const qvtest::PwgPage pages[] = {{.width = width,
                                      .height = height,
                                      .bytesPerPixel = bytesPerPixel,
                                      .paperWidth = paperWidth,
                                      .paperHeight = paperHeight,
                                      .mediaType = "auto",
                                      .pixels = raster}};
    const std::optional<std::vector<std::uint8_t>> stream = qvtest::CupsWritePwg(pages);
    CupsPage page;
    // On failure the result keeps encoded false and its parts empty. Exactly 1800 bytes still
    // pass, with an empty body.
    if (!stream || stream->size() < kSyncSize + kHeaderSize) {
        return page;
    }
    page.encoded = true;
    page.syncWord.assign(stream->begin(), stream->begin() + kSyncSize);
    page.header.assign(stream->begin() + kSyncSize, stream->begin() + kSyncSize + kHeaderSize);
    page.body.assign(stream->begin() + kSyncSize + kHeaderSize, stream->end());
    return page;
}
