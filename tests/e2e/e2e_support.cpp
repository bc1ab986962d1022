/*
 * Builds the inputs that the end-to-end tests feed to the filter and the strings they check its
 * output with. A test takes a PostScript document, has Render turn it into a PPM file through
 * Ghostscript, and hands that file on together with the settings text from SettingsWith.
 * FooterWithTitle gives the closing bytes by which a captured job is split. A failed render comes
 * back as text in problem, so the caller decides how to report it.
 */
#include "tests/e2e/e2e_support.h"

namespace e2e {

std::string Ghostscript() {
    return FindInPath("gs");
}

std::string WriteMultiPageDocument(const TempDir& dir) {
    // Page 2 is left white on purpose: the blank-page skip must drop exactly that page.
    static const char kDocument[] = R"(%!PS-Adobe-3.0
%%Pages: 4
/Helvetica findfont 36 scalefont setfont
%%Page: 1 1
1 0 0 setrgbcolor 40 40 200 300 rectfill
0 0.6 0.2 setrgbcolor 260 200 100 400 rectfill
0 setgray 60 700 moveto (First page) show
showpage
%%Page: 2 2
showpage
%%Page: 3 3
gsave
  30 30 340 500 rectclip
  << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [30 0 370 0]
     /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.9 0.1] /C1 [0.1 0.3 0.9] /N 1 >> >> shfill
grestore
0 0 1 setrgbcolor 12 setlinewidth 40 560 moveto 380 760 lineto stroke
showpage
%%Page: 4 4
0.5 setgray 100 100 150 150 rectfill
0.2 0.2 0.2 setrgbcolor 60 720 moveto (Last page) show
showpage
%%EOF
)";
    std::string path = dir.File("multipage.ps");
    WriteFile(path, kDocument);
    return path;
}

namespace {

// The driver has Ghostscript draw whole pages, not bands: a few edge pixels can differ between
// the two, so the pages to compare are drawn the same way.
std::string WholePageBitmap(unsigned width, unsigned height) {
    // Three bytes a pixel, computed as std::size_t. For 2480 x 3508 pixels this is 26099520 bytes,
    // and with an eighth added the option value is 29361960.
    const std::size_t raster = std::size_t{width} * height * 3;
    return "-dMaxBitmap=" + std::to_string(raster + raster / 8);
}

}  // namespace

bool Render(const std::string& document, unsigned width, unsigned height,
            const std::string& ppmPath, std::string* problem) {
    std::string gs = Ghostscript();
    if (gs.empty()) {
        *problem = "Ghostscript (gs) is not installed";
        return false;
    }
    // -sstdout=%stderr sends what PostScript code prints to stderr, so that it reaches the problem
    // text through r.err. -dFIXEDMEDIA keeps the size given by -g, and -dFitPage scales the page
    // to it.
    ProgramResult r = RunProgram({gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sstdout=%stderr",
                                  "-sDEVICE=ppmraw", "-r300",
                                  "-g" + std::to_string(width) + "x" + std::to_string(height),
                                  WholePageBitmap(width, height), "-dFIXEDMEDIA", "-dFitPage",
                                  "-sOutputFile=" + ppmPath, "-f", document});
    if (r.status != 0) {
        *problem = "Ghostscript failed (" + std::to_string(r.status) + "): " + r.err;
        return false;
    }
    return true;
}

// The extra text follows the file's last byte directly, so each added line brings its own newline.
std::string SettingsWith(const std::string& extraLines) {
    return ReadFile(kModelData + "/qvpw5100rc") + extraLines;
}

std::string FooterWithTitle(const std::string& title) {
    const std::string uel = "\x1b%-12345X";
    return uel + "@PJL EOJ NAME=\"" + title + "\"\r\n" + uel;
}

}  // namespace e2e
