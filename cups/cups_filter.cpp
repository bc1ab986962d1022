#include "cups/cups_filter.h"

#include <cups/raster.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cups/filter_job.h"
#include "cups/page_placement.h"
#include "cups/ppd_writer.h"
#include "spool_common/job_runner.h"
#include "spool_common/stream_reader.h"

namespace qvcups {
namespace {

struct RasterCloser {
    void operator()(cups_raster_t* raster) const { cupsRasterClose(raster); }
};

bool PixelsOf(const cups_page_header2_t& header, qvspool::PagePixels& pixels) {
    if (header.cupsBitsPerColor != 8 || header.cupsColorOrder != CUPS_ORDER_CHUNKED) {
        return false;
    }
    switch (header.cupsColorSpace) {
        case CUPS_CSPACE_RGB:
        case CUPS_CSPACE_SRGB:
            pixels = qvspool::PagePixels::Rgb8;
            return header.cupsBitsPerPixel == 24 && header.cupsBytesPerLine >= header.cupsWidth * 3;
        case CUPS_CSPACE_W:
        case CUPS_CSPACE_SW:
            pixels = qvspool::PagePixels::Grey8;
            return header.cupsBitsPerPixel == 8 && header.cupsBytesPerLine >= header.cupsWidth;
        default:
            return false;
    }
}

// The widest page taken: the paper's raster, or the page size at the page's resolution where
// that is a little wider. Nothing is read or kept for a wider one.
unsigned WidestPage(const cups_page_header2_t& header, unsigned paperWidth) {
    const unsigned long long page =
        static_cast<unsigned long long>(header.PageSize[0]) * header.HWResolution[0] / 72;
    return static_cast<unsigned>(std::min<unsigned long long>(
               std::max<unsigned long long>(paperWidth, page), paperWidth * 2ULL)) +
           1;
}

// One line: the pixels that are used into line, the rest of the line's bytes read and dropped
// through a small buffer. False when the raster ends first.
bool ReadLine(cups_raster_t* raster, unsigned bytesPerLine, std::vector<unsigned char>& line,
              std::vector<unsigned char>& rest) {
    if (!line.empty() &&
        cupsRasterReadPixels(raster, line.data(), static_cast<unsigned>(line.size())) == 0) {
        return false;
    }
    unsigned left = bytesPerLine - static_cast<unsigned>(line.size());
    rest.resize(std::min(left, 4096U));
    while (left > 0) {
        const unsigned chunk = std::min(left, static_cast<unsigned>(rest.size()));
        if (cupsRasterReadPixels(raster, rest.data(), chunk) == 0) {
            return false;
        }
        left -= chunk;
    }
    return true;
}

// Starts a page of the raster where the header places it on the sheet: the white lines above
// it go now, and PlacedLine puts each of its lines behind the white on its left.
int BeginPlacedPage(qvspool::JobRunner& runner, const cups_page_header2_t& header,
                    qvspool::PagePixels pixels, const PagePlacement& placement,
                    std::string& error) {
    if (runner.BeginPage(placement.left + header.cupsWidth, placement.top + header.cupsHeight,
                         pixels, error) != 0) {
        return 1;
    }
    const std::size_t bytes = pixels == qvspool::PagePixels::Rgb8 ? 3 : 1;
    const std::vector<unsigned char> white((placement.left + header.cupsWidth) * bytes, 255);
    for (unsigned y = 0; y < placement.top; ++y) {
        if (runner.WriteLine(white, error) != 0) {
            return 1;
        }
    }
    return 0;
}

std::span<const unsigned char> PlacedLine(std::span<const unsigned char> raster,
                                          qvspool::PagePixels pixels,
                                          const PagePlacement& placement,
                                          std::vector<unsigned char>& placed) {
    if (placement.left == 0) {
        return raster;
    }
    const std::size_t white = placement.left * (pixels == qvspool::PagePixels::Rgb8 ? 3 : 1);
    placed.assign(white, 255);
    placed.insert(placed.end(), raster.begin(), raster.end());
    return placed;
}

// libcups reads the raster through this: large reads from a large pipe instead of one read for
// each few KiB that Ghostscript writes.
ssize_t ReadRaster(void* reader, unsigned char* buffer, std::size_t length) {
    return static_cast<qvspool::StreamReader*>(reader)->ReadSome(buffer, length);
}

}  // namespace

int RunCupsFilter(int argc, char** argv) {
    FilterJob job;
    if (job.Start(argc, argv, kFilterName) != 0) {
        return 1;
    }
    qvspool::JobRunner& runner = job.runner();
    const qvspool::JobPlan& plan = runner.plan();
    const qvspool::PaperSize* paper = plan.paper;
    std::string error;

    qvspool::StreamReader reader(job.input());
    std::unique_ptr<cups_raster_t, RasterCloser> raster(
        cupsRasterOpenIO(ReadRaster, &reader, CUPS_RASTER_READ));
    cups_page_header2_t header;
    std::vector<unsigned char> line;
    std::vector<unsigned char> rest;
    std::vector<unsigned char> placed;
    int page = 0;
    bool failed = false;
    bool unsupported = false;
    bool shortPage = false;
    while (!Cancelled() && raster && cupsRasterReadHeader2(raster.get(), &header)) {
        qvspool::PagePixels pixels;
        if (!PixelsOf(header, pixels)) {
            Message("ERROR: Unsupported raster: color space " +
                    std::to_string(header.cupsColorSpace) + ", " +
                    std::to_string(header.cupsBitsPerColor) + " bits per color, color order " +
                    std::to_string(header.cupsColorOrder) + "; the PPD asks for 8-bit RGB");
            unsupported = true;
            break;
        }
        if (header.cupsWidth > WidestPage(header, runner.paperWidth())) {
            Message("ERROR: Page " + std::to_string(page + 1) + " is " +
                    std::to_string(header.cupsWidth) + " pixels wide; the paper takes " +
                    std::to_string(runner.paperWidth()));
            unsupported = true;
            break;
        }
        const PagePlacement placement =
            PlacementOf(header, static_cast<unsigned>(paper->rasterWidth),
                        static_cast<unsigned>(paper->rasterHeight));
        if (BeginPlacedPage(runner, header, pixels, placement, error) != 0) {
            failed = true;
            break;
        }
        ++page;
        Message("INFO: Printing page " + std::to_string(page));
        const std::size_t used = header.cupsWidth * (pixels == qvspool::PagePixels::Rgb8 ? 3 : 1);
        line.resize(used);
        unsigned y = 0;
        for (; y < header.cupsHeight && !Cancelled(); ++y) {
            if (!ReadLine(raster.get(), header.cupsBytesPerLine, line, rest)) {
                break;
            }
            if (runner.WriteLine(
                    PlacedLine(std::span(line.data(), used), pixels, placement, placed), error) !=
                0) {
                failed = true;
                break;
            }
        }
        if (failed || Cancelled()) {
            break;
        }
        if (y < header.cupsHeight) {
            Message("ERROR: The raster ends inside page " + std::to_string(page) + " (line " +
                    std::to_string(y) + " of " + std::to_string(header.cupsHeight) + ")");
            shortPage = true;
            break;
        }
        if (runner.EndPage(error) != 0) {
            failed = true;
            break;
        }
        if (!plan.sendAgain) {
            Message("PAGE: " + std::to_string(page) + " 1");
        }
    }
    if (!failed && !unsupported && !shortPage && !Cancelled() &&
        runner.SendKept([] { return Cancelled(); },
                        [](int sent) { Message("PAGE: " + std::to_string(sent) + " 1"); },
                        error) != 0) {
        // A cancel stops the filter under the pages: that is no failure.
        failed = !Cancelled();
    }
    if (unsupported || shortPage) {
        // Stopped inside the job: the printer gets the padding and the job's end.
        job.EndFeed(true, true);
        return 1;
    }
    if (failed) {
        // rasterfilter stopped reading: its status and message tell why.
        return job.EndFilterFailed(error);
    }
    if (Cancelled()) {
        return job.EndCancelled();
    }
    return job.EndDone();
}

}  // namespace qvcups
