/*
 * Encodes pages as PWG raster through libcups, so that a test gets a stream from the library's own
 * writer. Pixels are taken row by row from a packed buffer, and the stream collects in a memory
 * file that is read back at the end. A failed open or write gives no stream, not a partial one.
 */
#include "tests/support/pwg_writer.h"

#include <cups/raster.h>
#include <sys/mman.h>

#include <cstring>
#include <string>

#include "tests/support/descriptors.h"

namespace qvtest {

namespace {

struct RasterCloser {
    cups_raster_t* raster;
    ~RasterCloser() {
        if (raster != nullptr) {
            cupsRasterClose(raster);
        }
    }
};

cups_page_header2_t Header(const PwgPage& page) {
    cups_page_header2_t header;
    std::memset(&header, 0, sizeof header);
    std::strcpy(header.MediaClass, "PwgRaster");
    // The copy leaves out the last byte of the field, which is already zero, so a media type that
    // is too long is cut and still terminated.
    std::strncpy(header.MediaType, std::string(page.mediaType).c_str(),
                 sizeof header.MediaType - 1);
    header.HWResolution[0] = 300;
    header.HWResolution[1] = 300;
    header.PageSize[0] = page.paperWidth;
    header.PageSize[1] = page.paperHeight;
    header.cupsWidth = page.width;
    header.cupsHeight = page.height;
    header.cupsBitsPerColor = 8;
    header.cupsBitsPerPixel = 8 * page.bytesPerPixel;
    header.cupsBytesPerLine = page.width * page.bytesPerPixel;
    header.cupsColorOrder = CUPS_ORDER_CHUNKED;
    // A page with 3 bytes per pixel is labelled sRGB with 24 bits per pixel; another count is
    // labelled grey.
    header.cupsColorSpace = page.bytesPerPixel == 3 ? CUPS_CSPACE_SRGB : CUPS_CSPACE_SW;
    header.cupsNumColors = page.bytesPerPixel;
    return header;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> CupsWritePwg(std::span<const PwgPage> pages) {
    const UniqueFd file(memfd_create("pwg", MFD_CLOEXEC));
    if (file.get() < 0) {
        return std::nullopt;
    }
    {
        // The inner scope closes the raster before ReadWhole runs, so that data libcups still
        // holds reaches the file first.
        const RasterCloser writer{cupsRasterOpen(file.get(), CUPS_RASTER_WRITE_PWG)};
        if (writer.raster == nullptr) {
            return std::nullopt;
        }
        for (const PwgPage& page : pages) {
            cups_page_header2_t header = Header(page);
            if (cupsRasterWriteHeader2(writer.raster, &header) == 0) {
                return std::nullopt;
            }
            // Rows have no padding: at 100 pixels of 3 bytes a row takes 300 bytes, and row 2
            // starts at byte 600. The page's pixels must hold height such rows.
            const std::size_t lineBytes = std::size_t{page.width} * page.bytesPerPixel;
            for (unsigned y = 0; y < page.height; ++y) {
                // libcups takes a writable pointer but does not change the pixels.
                auto* line = const_cast<unsigned char*>(page.pixels.data() + y * lineBytes);
                if (cupsRasterWritePixels(writer.raster, line, static_cast<unsigned>(lineBytes)) !=
                    lineBytes) {
                    return std::nullopt;
                }
            }
        }
    }
    const std::string stream = ReadWhole(file.get());
    return std::vector<std::uint8_t>(stream.begin(), stream.end());
}

}  // namespace qvtest
