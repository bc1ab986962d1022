/*
 * Lays out the driver for CUPS, makes test documents, and turns printed output back into pages a
 * test can compare. The printers root comes before the PPD, whose generator is given its path; the
 * ServerBin is built independently of both. On the way back, DecodeJob and ReadCupsRaster fill
 * vectors of e2e::Page, which ColourOf reduces to a letter. Functions with a problem argument put
 * the reason for a failed program or decoding there, while std::filesystem calls without an error
 * code throw.
 */
#include "tests/cups/cups_support.h"

#include <cups/raster.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "tests/support/descriptors.h"
#include "tests/support/files.h"

namespace cupstest {

namespace fs = std::filesystem;

std::string RequiredProgram(const std::string& name) {
    std::string path = qvtest::FindInPath(name);
    // An ordinary user's PATH often lacks /usr/sbin, so it is tried second. EXPECT does not end
    // the test, so the caller still gets the empty path.
    if (path.empty() && access(("/usr/sbin/" + name).c_str(), X_OK) == 0) {
        path = "/usr/sbin/" + name;
    }
    EXPECT_FALSE(path.empty()) << name << " is required by the CUPS tests (scripts/install-deps)";
    return path;
}

std::string MakePrintersRoot(const std::string& dir) {
    const std::string root = dir + "/Printers";
    const std::string inf = root + "/" + kModel + "/inf";
    fs::create_directories(inf);
    for (const char* name :
         {"qvpw5100func", "qvpw5100rc", "paperinfij2", "ImagingArea", "PaperDimension"}) {
        // copy_file throws when the target exists, so a dir can take only one printers root.
        fs::copy_file(kModelSource + "/" + name, inf + "/" + name);
        chmod((inf + "/" + name).c_str(), 0644);
    }
    fs::copy_file(kRasterfilter, inf + "/rasterfilter");
    chmod((inf + "/rasterfilter").c_str(), 0755);
    // The umask may have narrowed the modes of the new folders; chmod sets them exactly.
    for (const std::string& folder : {root, root + "/" + kModel, inf}) {
        chmod(folder.c_str(), 0755);
    }
    OpenToAll(dir);
    return root;
}

std::string MakePpd(const std::string& root, const std::string& ppdPath, std::string* problem,
                    const std::string& printersRootInPpd) {
    std::vector<std::string> argv = {kPpdgen, "-o", ppdPath, root, kModel};
    if (!printersRootInPpd.empty()) {
        argv.push_back(printersRootInPpd);
    }
    ProgramResult r = qvtest::RunProgram(argv);
    if (r.status != 0) {
        *problem = "qvppdgen failed: " + r.err;
        return "";
    }
    chmod(ppdPath.c_str(), 0644);
    return ppdPath;
}

std::string MakeServerBin(const std::string& dir, const std::string& filterFolder) {
    const std::string serverBin = dir + "/serverbin";
    for (const char* sub : {"filter", "backend", "daemon"}) {
        const std::string folder = serverBin + "/" + sub;
        fs::create_directories(folder);
        std::error_code ec;
        // With ec, a system folder that cannot be opened gives an empty loop instead of an
        // exception.
        for (const auto& entry : fs::directory_iterator(kSystemServerBin + "/" + sub, ec)) {
            fs::create_symlink(entry.path(), folder + "/" + entry.path().filename().string(), ec);
        }
        chmod(folder.c_str(), 0755);
    }
    chmod(serverBin.c_str(), 0755);
    // A given filterFolder must hold both filters under the same file names as the build's, or
    // copy_file throws.
    for (const std::string& filter : {kCupsFilter, kPdfFilter}) {
        const std::string name = fs::path(filter).filename();
        const std::string copy = serverBin + "/filter/" + name;
        // A link to an installed filter of the driver is replaced, never written through.
        fs::remove(copy);
        fs::copy_file(filterFolder.empty() ? filter : filterFolder + "/" + name, copy);
        chmod(copy.c_str(), 0755);
    }
    OpenToAll(dir);
    return serverBin;
}

bool MakePdf(const std::string& postscript, const std::string& pdfPath, std::string* problem) {
    const std::string gs = qvtest::FindInPath("gs");
    if (gs.empty()) {
        *problem = "Ghostscript (gs) is required";
        return false;
    }
    const std::string psPath = pdfPath + ".ps";
    qvtest::WriteFile(psPath, postscript);
    ProgramResult r =
        qvtest::RunProgram({gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                            "-sPAPERSIZE=a4", "-sOutputFile=" + pdfPath, psPath});
    if (r.status != 0) {
        *problem = "Ghostscript failed: " + r.err;
        return false;
    }
    chmod(pdfPath.c_str(), 0644);
    return true;
}

std::string ColourPages(const std::string& colours) {
    std::string ps = "%!PS\n";
    for (char c : colours) {
        const char* rgb = c == 'R' ? "1 0 0" : c == 'B' ? "0 0 1" : "0 0.6 0";
        // A4 is 595 by 842 points, so margins of 72 leave 451 by 698. The colour is set on each
        // page because showpage resets it.
        ps += std::string(rgb) + " setrgbcolor 72 72 451 698 rectfill showpage\n";
    }
    return ps;
}

char ColourOf(const e2e::Page& page) {
    // The middle of the page lies inside the filled rectangle.
    const std::size_t at = (std::size_t{page.height / 2} * page.width + page.width / 2);
    if (page.channels == 1) {
        const std::uint8_t v = page.pixels[at];
        // Only 255 counts as white, so a light tint such as 200 gives '?' and is not taken for a
        // blank page.
        return v == 255 ? '_' : v < 128 ? 'K' : '?';
    }
    const std::uint8_t* p = &page.pixels[at * 3];
    if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
        return '_';
    }
    if (p[0] > 200 && p[1] < 80 && p[2] < 80) {
        return 'R';
    }
    if (p[0] < 80 && p[1] < 80 && p[2] > 200) {
        return 'B';
    }
    // The green of ColourPages is 0.6, about 153 of 255, hence the lower limit here than for red
    // and blue.
    if (p[0] < 80 && p[1] > 100 && p[2] < 80) {
        return 'G';
    }
    return '?';
}

bool ReadCupsRaster(const std::string& data, std::vector<e2e::Page>* pages,
                    std::vector<unsigned>* colorSpaces, std::string* problem) {
    TempDir dir;
    qvtest::UniqueFd fd(dir.OpenBytes("raster", data));
    cups_raster_t* raster = cupsRasterOpen(fd.get(), CUPS_RASTER_READ);
    if (raster == nullptr) {
        *problem = "libcups cannot open the raster";
        return false;
    }
    cups_page_header2_t header;
    bool ok = true;
    while (ok && cupsRasterReadHeader2(raster, &header)) {
        if (header.cupsBitsPerColor != 8 ||
            (header.cupsBitsPerPixel != 24 && header.cupsBitsPerPixel != 8)) {
            *problem = "raster page of " + std::to_string(header.cupsBitsPerPixel) + " bits";
            ok = false;
            break;
        }
        e2e::Page page;
        page.width = header.cupsWidth;
        page.height = header.cupsHeight;
        page.channels = header.cupsBitsPerPixel / 8;
        page.pixels.resize(std::size_t{header.cupsBytesPerLine} * header.cupsHeight);
        for (unsigned y = 0; y < header.cupsHeight; ++y) {
            if (cupsRasterReadPixels(raster, &page.pixels[std::size_t{y} * header.cupsBytesPerLine],
                                     header.cupsBytesPerLine) == 0) {
                *problem = "raster page cut short";
                ok = false;
                break;
            }
        }
        // Both vectors grow only after a complete page, so their entries stay paired; pages before
        // a failure remain in them.
        colorSpaces->push_back(header.cupsColorSpace);
        pages->push_back(std::move(page));
    }
    cupsRasterClose(raster);
    // This looks at the caller's vector, which must come in empty for the check to mean anything.
    if (ok && pages->empty()) {
        *problem = "no page in the raster";
        ok = false;
    }
    return ok;
}

bool DecodeJob(const std::string& job, const std::string& title, DecodedJob* decoded,
               std::string* problem) {
    const std::string uel = "\x1b%-12345X";
    // The footer depends on the title, so title must be the job's own name; an empty one expects
    // two bare UEL sequences.
    const std::string footer =
        title.empty() ? uel + uel : uel + "@PJL EOJ NAME=\"" + title + "\"\r\n" + uel;
    e2e::JobParts parts;
    if (!e2e::SplitJob(job, footer, &parts, problem)) {
        return false;
    }
    decoded->header = parts.header;
    return e2e::DecodePwg(parts.raster, &decoded->headers, &decoded->pages, problem);
}

e2e::Page FitToPaper(const e2e::Page& page, unsigned width, unsigned height, unsigned left,
                     unsigned top) {
    e2e::Page out;
    out.width = width;
    out.height = height;
    out.channels = 3;
    out.pixels.assign(std::size_t{width} * height * 3, 255);
    // The bounds cut what passes the paper's edge: with width 100, left 10 and a page 95 wide, x
    // runs from 10 to 99 and the last 5 columns are dropped. An offset beyond the paper leaves it
    // all white.
    for (unsigned y = top; y < std::min(height, top + page.height); ++y) {
        for (unsigned x = left; x < std::min(width, left + page.width); ++x) {
            const std::uint8_t* p =
                &page.pixels[(std::size_t{y - top} * page.width + (x - left)) * page.channels];
            std::uint8_t* q = &out.pixels[(std::size_t{y} * width + x) * 3];
            for (unsigned c = 0; c < 3; ++c) {
                // A grey sample is repeated in all three channels, since the result is RGB for
                // either input.
                q[c] = p[page.channels == 3 ? c : 0];
            }
        }
    }
    return out;
}

}  // namespace cupstest
