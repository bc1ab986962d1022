// Shared setup of the end-to-end tests: where things are, documents, rendering and settings.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/raster_pages.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace e2e {

using qvtest::FindInPath;
using qvtest::ProgramResult;
using qvtest::ReadFile;
using qvtest::RunOptions;
using qvtest::RunProgram;
using qvtest::TempDir;
using qvtest::WriteFile;

inline const std::string kSourceDir = QV_E2E_SOURCE_DIR;
inline const std::string kBuildDir = QV_E2E_BUILD_DIR;
inline const std::string kFilter = QV_E2E_RASTERFILTER;
inline const std::string kModelData = kSourceDir + "/data/pw5100";
inline const std::string kTestPage = kSourceDir + "/data/sample/testpage.ps";
inline const std::string kQvprint = kSourceDir + "/scripts/qvprint";

// The Ghostscript program; the tests fail (never skip) without it.
std::string Ghostscript();

// A four-page PostScript document whose second page is white, written into dir.
std::string WriteMultiPageDocument(const TempDir& dir);

// Renders a document the way qvprint does, at exactly width x height pixels (300 dpi), into
// ppmPath; false with Ghostscript's messages in problem.
bool Render(const std::string& document, unsigned width, unsigned height,
            const std::string& ppmPath, std::string* problem);

// The stored settings of the sample model with extra lines after them (later lines win).
std::string SettingsWith(const std::string& extraLines);

// The job footer with a title: UEL, the EOJ line, UEL.
std::string FooterWithTitle(const std::string& title);

}  // namespace e2e
