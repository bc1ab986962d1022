#include "cups_encoder.h"

#include <cups/raster.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kSyncSize = 4;
constexpr std::size_t kHeaderSize = 1796;

struct RasterCloser {
    cups_raster_t* raster;
    ~RasterCloser() {
        if (raster != nullptr) {
            cupsRasterClose(raster);
        }
    }
};

}  // namespace

CupsPage CupsEncodePage(std::span<const std::uint8_t> raster, unsigned width, unsigned height,
                        unsigned bytesPerPixel, unsigned paperWidth, unsigned paperHeight) {
    CupsPage page;
    std::FILE* file = std::tmpfile();
    if (file == nullptr) {
        return page;
    }
    const int fd = fileno(file);
    bool written = true;
    {
        RasterCloser writer{cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG)};
        if (writer.raster == nullptr) {
            std::fclose(file);
            return page;
        }
        cups_page_header2_t header;
        std::memset(&header, 0, sizeof header);
        std::strcpy(header.MediaClass, "PwgRaster");
        std::strcpy(header.MediaType, "auto");
        header.HWResolution[0] = 300;
        header.HWResolution[1] = 300;
        header.PageSize[0] = paperWidth;
        header.PageSize[1] = paperHeight;
        header.cupsWidth = width;
        header.cupsHeight = height;
        header.cupsBitsPerColor = 8;
        header.cupsBitsPerPixel = 8 * bytesPerPixel;
        header.cupsBytesPerLine = width * bytesPerPixel;
        header.cupsColorOrder = CUPS_ORDER_CHUNKED;
        header.cupsColorSpace = bytesPerPixel == 3 ? CUPS_CSPACE_SRGB : CUPS_CSPACE_SW;
        header.cupsNumColors = bytesPerPixel;
        written = cupsRasterWriteHeader2(writer.raster, &header) != 0;
        const std::size_t lineBytes = std::size_t{width} * bytesPerPixel;
        for (unsigned y = 0; written && y < height; ++y) {
            // libcups takes a writable pointer but does not change the pixels.
            auto* line = const_cast<unsigned char*>(raster.data() + y * lineBytes);
            written = cupsRasterWritePixels(writer.raster, line,
                                            static_cast<unsigned>(lineBytes)) == lineBytes;
        }
    }
    std::fflush(file);
    std::vector<std::uint8_t> stream;
    std::rewind(file);
    std::uint8_t chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        stream.insert(stream.end(), chunk, chunk + got);
    }
    std::fclose(file);
    if (!written || stream.size() < kSyncSize + kHeaderSize) {
        return page;
    }
    page.encoded = true;
    page.syncWord.assign(stream.begin(), stream.begin() + kSyncSize);
    page.header.assign(stream.begin() + kSyncSize, stream.begin() + kSyncSize + kHeaderSize);
    page.body.assign(stream.begin() + kSyncSize + kHeaderSize, stream.end());
    return page;
}
