// Where a CUPS raster page lands on the sheet. CUPS's renderers image only the imageable area of
// the PPD's paper: the raster's top-left pixel is the imageable area's top-left corner, which the
// page header gives in points (cupsImagingBBox, or the whole-point ImagingBoundingBox and Margins
// of older writers), while the printer takes a raster of the whole sheet.
#pragma once

#include <cups/raster.h>

namespace qvcups {

// Pixels of white before the raster: lines above it and pixels left of each of its lines.
struct PagePlacement {
    unsigned left = 0;
    unsigned top = 0;
};

// The raster's offset on a sheet raster of sheetWidth x sheetHeight pixels, at the header's
// HWResolution. A raster that covers the whole sheet, or a header without an imageable area,
// starts at the corner; offsets never leave the sheet.
PagePlacement PlacementOf(const cups_page_header2_t& header, unsigned sheetWidth,
                          unsigned sheetHeight);

}  // namespace qvcups
