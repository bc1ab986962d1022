/*
 * Works out how many white pixels belong to the left of and above a raster that is smaller than
 * its sheet. It takes the imaged box from the page header if there is one, else the margins, and
 * otherwise places the raster at the top left corner. Header positions are in points from the
 * bottom of the page, while the result counts pixels from the top, so the vertical offset is found
 * by subtracting from the page height.
 */
#include "cups/page_placement.h"

#include <algorithm>
#include <cmath>

namespace qvcups {
namespace {

constexpr double kPointsPerInch = 72.0;
constexpr unsigned kDefaultResolution = 300;

struct Box {
    double left = 0, bottom = 0, right = 0, top = 0;
    bool empty() const { return right <= left || top <= bottom; }
};

// The imaged area in points: the float box where the writer filled it, else the whole-point one.
Box ImagedBox(const cups_page_header2_t& header) {
    Box box{header.cupsImagingBBox[0], header.cupsImagingBBox[1], header.cupsImagingBBox[2],
            header.cupsImagingBBox[3]};
    if (box.empty()) {
        box = Box{static_cast<double>(header.ImagingBoundingBox[0]),
                  static_cast<double>(header.ImagingBoundingBox[1]),
                  static_cast<double>(header.ImagingBoundingBox[2]),
                  static_cast<double>(header.ImagingBoundingBox[3])};
    }
    return box;
}

double PageHeightPoints(const cups_page_header2_t& header) {
    return header.cupsPageSize[1] > 0 ? static_cast<double>(header.cupsPageSize[1])
                                      : static_cast<double>(header.PageSize[1]);
}

// At 300 dpi, 18 points give 75 pixels. Negative values become 0, as does NaN, because the test is
// written as a negation, and large ones stop at the limit before the cast could overflow.
unsigned ToPixels(double points, unsigned resolution, unsigned limit) {
    const double pixels = std::round(points * resolution / kPointsPerInch);
    if (!(pixels > 0)) {
        return 0;
    }
    return pixels >= limit ? limit : static_cast<unsigned>(pixels);
}

}  // namespace

PagePlacement PlacementOf(const cups_page_header2_t& header, unsigned sheetWidth,
                          unsigned sheetHeight) {
    // A raster as large as the sheet is the whole sheet, whatever the header says of margins.
    if (header.cupsWidth >= sheetWidth && header.cupsHeight >= sheetHeight) {
        return {};
    }
    const unsigned xResolution =
        header.HWResolution[0] != 0 ? header.HWResolution[0] : kDefaultResolution;
    const unsigned yResolution =
        header.HWResolution[1] != 0 ? header.HWResolution[1] : kDefaultResolution;
    const Box box = ImagedBox(header);
    PagePlacement placement;
    if (!box.empty()) {
        placement.left = ToPixels(box.left, xResolution, sheetWidth);
        // A page 842 points high with the box's top at 824 leaves 18 points above it.
        placement.top = ToPixels(PageHeightPoints(header) - box.top, yResolution, sheetHeight);
        return placement;
    }
    if (header.Margins[0] == 0 && header.Margins[1] == 0) {
        return placement;
    }
    // Only margins: the raster stands on the bottom margin.
    placement.left = ToPixels(header.Margins[0], xResolution, sheetWidth);
    // Example: 3350 lines at 300 dpi are 804 points; with a page of 842 and a bottom margin of 18,
    // 20 points remain above, or 83 pixels.
    const double rasterPoints = header.cupsHeight * kPointsPerInch / yResolution;
    placement.top = ToPixels(PageHeightPoints(header) - header.Margins[1] - rasterPoints,
                             yResolution, sheetHeight);
    return placement;
}

}  // namespace qvcups
