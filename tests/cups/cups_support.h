// Shared setup of the CUPS driver tests: the driver's files laid out for CUPS, documents, and the
// printer jobs and CUPS rasters read back with libcups.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/e2e/raster_pages.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace cupstest {

using qvtest::ProgramResult;
using qvtest::RunOptions;
using qvtest::TempDir;

inline const std::string kSourceDir = QV_SOURCE_DIR;
inline const std::string kModelSource = kSourceDir + "/data/pw5100";
inline const std::string kRasterfilter = QV_RASTERFILTER;
inline const std::string kCupsFilter = QV_CUPS_FILTER;
inline const std::string kPdfFilter = QV_PDF_FILTER;
inline const std::string kPpdgen = QV_PPDGEN;
inline const std::string kSystemServerBin = QV_SYSTEM_SERVERBIN;
inline const char kModel[] = "pw5100";

// A program the tests need, found in PATH or in /usr/sbin; fails the test when it is missing.
std::string RequiredProgram(const std::string& name);

using qvtest::OpenToAll;

// A printers root below dir (mode 0755) with a copy of the model's files and of rasterfilter.
std::string MakePrintersRoot(const std::string& dir);

// Runs qvppdgen; the PPD names printersRootInPpd (default: root) as where the filter finds the
// model. Returns the PPD path, empty with the reason in problem.
std::string MakePpd(const std::string& root, const std::string& ppdPath, std::string* problem,
                    const std::string& printersRootInPpd = "");

// A ServerBin for CUPS below dir: links to the system's filters, backends and helpers, and
// root-owned copies of the driver's filters, the build's unless filterFolder holds others (CUPS
// refuses a filter that others may change).
std::string MakeServerBin(const std::string& dir, const std::string& filterFolder = "");

// A PDF made by Ghostscript from PostScript text; false with the reason.
bool MakePdf(const std::string& postscript, const std::string& pdfPath, std::string* problem);

// A PostScript document of pages filled in one colour each: 'R' red, 'B' blue, 'G' green.
std::string ColourPages(const std::string& colours);
// The colour letter of a decoded printer page (RGB or grey): R, B, G, '_' for white, '?' else.
char ColourOf(const e2e::Page& page);

// The pages of a CUPS raster stream; false with the reason.
bool ReadCupsRaster(const std::string& data, std::vector<e2e::Page>* pages,
                    std::vector<unsigned>* colorSpaces, std::string* problem);

// A printer job decoded: its PJL header lines (up to the switch into PWG raster) and its pages.
struct DecodedJob {
    std::string header;
    std::vector<e2e::PwgPageHeader> headers;
    std::vector<e2e::Page> pages;
};
bool DecodeJob(const std::string& job, const std::string& title, DecodedJob* decoded,
               std::string* problem);

// The input page as the filter gives it to rasterfilter: left and top pixels of white before it,
// cut or padded with white to the paper's raster size.
e2e::Page FitToPaper(const e2e::Page& page, unsigned width, unsigned height, unsigned left = 0,
                     unsigned top = 0);

}  // namespace cupstest
