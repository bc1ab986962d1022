/*
 * Brings PPM input and the PWG output of a job into the same Page form so that they can be
 * compared byte by byte. On the input side ReadPpmPages yields pages and ExpectedPage turns each
 * into what should come out. On the output side SplitJob cuts the raster stream out of the job and
 * DecodePwg turns it into pages. ComparePages is where the two sides meet. The parsing functions
 * return false and put the reason into *problem, which they leave untouched on success.
 */
#include "tests/e2e/raster_pages.h"

#include <cups/raster.h>

#include <cctype>
#include <cstring>

#include "tests/support/descriptors.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

// The line feed belongs to the searched text, so the raster stream begins at the very next byte
// after the match.
constexpr char kEnterPwg[] = "@PJL ENTER LANGUAGE=PWGRASTER\n";

// One PPM header token; '#' comments run to the end of their line.
bool NextToken(const std::string& data, std::size_t* pos, std::string* token) {
    // White space and comments may alternate in any number: a comment is skipped up to its line
    // feed, which the next round takes as white space.
    while (*pos < data.size()) {
        unsigned char c = data[*pos];
        if (c == '#') {
            while (*pos < data.size() && data[*pos] != '\n') {
                ++*pos;
            }
        } else if (std::isspace(c)) {
            ++*pos;
        } else {
            break;
        }
    }
    std::size_t start = *pos;
    // The white space that ends a token stays unread. ReadPpmPages depends on this to step over
    // exactly one byte after the maximum value.
    while (*pos < data.size() && !std::isspace(static_cast<unsigned char>(data[*pos]))) {
        ++*pos;
    }
    *token = data.substr(start, *pos - start);
    return !token->empty();
}

}  // namespace

// Each round reads one header and its pixels, and the next header must follow directly. Empty data
// gives true with no pages, whereas a lone line feed after the last page counts as the start of
// another header and fails. Pages read before a failure stay in *pages.
bool ReadPpmPages(const std::string& data, std::vector<Page>* pages, std::string* problem) {
    std::size_t pos = 0;
    pages->clear();
    while (pos < data.size()) {
        std::string magic, width, height, maxval;
        if (!NextToken(data, &pos, &magic) || magic != "P6" || !NextToken(data, &pos, &width) ||
            !NextToken(data, &pos, &height) || !NextToken(data, &pos, &maxval) || maxval != "255" ||
            pos >= data.size()) {
            *problem = "bad PPM header at byte " + std::to_string(pos);
            return false;
        }
        // Only one byte may be skipped, because the first pixel byte can itself have the value of
        // a space or line feed.
        ++pos;  // the single whitespace byte after the maximum value
        Page page;
        page.width = static_cast<unsigned>(std::stoul(width));
        page.height = static_cast<unsigned>(std::stoul(height));
        page.channels = 3;
        // Widening the first factor makes the whole product std::size_t. A page of 2 x 2 pixels
        // takes 2 * 2 * 3 = 12 bytes.
        std::size_t size = std::size_t{page.width} * page.height * 3;
        // The header check left pos below the size before the step, so this subtraction cannot
        // wrap; pos + size could for a huge header.
        if (data.size() - pos < size) {
            *problem = "PPM page " + std::to_string(pages->size() + 1) + " is cut short";
            return false;
        }
        page.pixels.assign(data.begin() + static_cast<std::ptrdiff_t>(pos),
                           data.begin() + static_cast<std::ptrdiff_t>(pos + size));
        pos += size;
        pages->push_back(std::move(page));
    }
    return true;
}

bool SplitJob(const std::string& job, const std::string& expectedFooter, JobParts* parts,
              std::string* problem) {
    std::size_t enter = job.find(kEnterPwg);
    if (enter == std::string::npos) {
        *problem = "no \"@PJL ENTER LANGUAGE=PWGRASTER\" line";
        return false;
    }
    std::size_t rasterStart = enter + std::strlen(kEnterPwg);
    // A match guarantees that rasterStart is at most job.size(), so compare does not throw; a job
    // that ends too early simply compares unequal.
    if (job.compare(rasterStart, 4, "RaS2") != 0) {
        *problem = "the raster stream does not start with \"RaS2\"";
        return false;
    }
    // The length test comes first: it keeps the footer from overlapping the header and the
    // subtractions below from wrapping.
    if (job.size() < rasterStart + expectedFooter.size() ||
        job.compare(job.size() - expectedFooter.size(), expectedFooter.size(), expectedFooter) !=
            0) {
        *problem = "the job does not end with the expected footer";
        return false;
    }
    parts->header = job.substr(0, rasterStart);
    // With a header of 100 bytes, a footer of 20 and a job of 500, the raster is the 380 bytes
    // from offset 100.
    parts->raster = job.substr(rasterStart, job.size() - expectedFooter.size() - rasterStart);
    parts->footer = expectedFooter;
    return true;
}

// libcups reads from a descriptor, so the stream goes through a file in a temporary folder.
// Results are appended, one header and one page per round; the vectors are not cleared first.
bool DecodePwg(const std::string& raster, std::vector<PwgPageHeader>* headers,
               std::vector<Page>* pages, std::string* problem) {
    const qvtest::TempDir dir;
    const qvtest::UniqueFd fd(dir.OpenBytes("raster.pwg", raster));
    if (fd.get() < 0) {
        *problem = "cannot open the raster stream";
        return false;
    }
    cups_raster_t* ras = cupsRasterOpen(fd.get(), CUPS_RASTER_READ);
    if (ras == nullptr) {
        *problem = "libcups does not accept the raster stream";
        return false;
    }
    bool ok = true;
    cups_page_header2_t h;
    while (cupsRasterReadHeader2(ras, &h)) {
        PwgPageHeader header{h.cupsWidth,
                             h.cupsHeight,
                             h.cupsBitsPerColor,
                             h.cupsBitsPerPixel,
                             h.cupsBytesPerLine,
                             h.cupsColorSpace,
                             h.cupsNumColors,
                             {h.PageSize[0], h.PageSize[1]},
                             {h.HWResolution[0], h.HWResolution[1]},
                             h.Duplex,
                             h.NumCopies};
        headers->push_back(header);
        Page page;
        page.width = h.cupsWidth;
        page.height = h.cupsHeight;
        // 24 bits per pixel give 3 channels and 8 bits give 1, the two values that ExpectedPage
        // produces.
        page.channels = h.cupsBitsPerPixel / 8;
        page.pixels.resize(std::size_t{h.cupsBytesPerLine} * h.cupsHeight);
        for (unsigned y = 0; y < h.cupsHeight; ++y) {
            if (cupsRasterReadPixels(ras, &page.pixels[std::size_t{y} * h.cupsBytesPerLine],
                                     h.cupsBytesPerLine) != h.cupsBytesPerLine) {
                *problem = "libcups could not read line " + std::to_string(y) + " of page " +
                           std::to_string(pages->size() + 1);
                ok = false;
                break;
            }
        }
        // A page cut short is stored too, so that its header has a counterpart in pages.
        pages->push_back(std::move(page));
        if (!ok) {
            break;
        }
    }
    // The loop is left by break, not return, so that the stream is closed on failure as well. This
    // does not close the descriptor, which belongs to fd.
    cupsRasterClose(ras);
    return ok;
}

std::uint8_t GreyOf(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const double wr = 0.30, wg = 0.59, wb = 0.11;
    // Truncation makes the order and precision of the additions matter when a sum lands close to a
    // whole number. The pixel (1, 2, 3) gives 0.33 + 1.18 + 0.30 = 1.81 and so 1, not 2.
    long double sum = static_cast<long double>(b) * wb + static_cast<long double>(g) * wg;
    sum = sum + static_cast<long double>(r) * wr;
    return static_cast<std::uint8_t>(sum);
}

Page ExpectedPage(const Page& input, bool rotated, bool grey) {
    Page out;
    out.width = input.width;
    out.height = input.height;
    out.channels = grey ? 1 : 3;
    out.pixels.resize(std::size_t{out.width} * out.height * out.channels);
    for (unsigned y = 0; y < out.height; ++y) {
        // Turning by 180 degrees mirrors both axes and keeps the size. On a 4 x 3 page, output
        // pixel (0, 0) comes from input pixel (3, 2), at byte (2 * 4 + 3) * 3 = 33.
        unsigned sy = rotated ? out.height - 1 - y : y;
        for (unsigned x = 0; x < out.width; ++x) {
            unsigned sx = rotated ? out.width - 1 - x : x;
            const std::uint8_t* p = &input.pixels[(std::size_t{sy} * input.width + sx) * 3];
            std::uint8_t* q = &out.pixels[(std::size_t{y} * out.width + x) * out.channels];
            if (grey) {
                q[0] = GreyOf(p[0], p[1], p[2]);
            } else {
                std::memcpy(q, p, 3);
            }
        }
    }
    return out;
}

std::string ComparePages(const Page& expected, const Page& actual) {
    if (expected.width != actual.width || expected.height != actual.height ||
        expected.channels != actual.channels) {
        return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + "x" +
               std::to_string(actual.channels) + ", expected " + std::to_string(expected.width) +
               "x" + std::to_string(expected.height) + "x" + std::to_string(expected.channels);
    }
    if (expected.pixels == actual.pixels) {
        return {};
    }
    std::size_t differing = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
        if (expected.pixels[i] != actual.pixels[i]) {
            if (differing++ == 0) {
                first = i;
            }
        }
    }
    std::size_t pixel = first / expected.channels;
    return std::to_string(differing) + " bytes differ; the first at line " +
           std::to_string(pixel / expected.width) + ", pixel " +
           std::to_string(pixel % expected.width) + ": " + std::to_string(actual.pixels[first]) +
           " instead of " + std::to_string(expected.pixels[first]);
}

}  // namespace e2e
