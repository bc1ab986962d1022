// The Debian package: the driver's files, and the packages it needs declared.

#include <gtest/gtest.h>

#include <string>

#include "tests/cups/cups_support.h"
#include "tests/support/files.h"

namespace cupstest {
namespace {

TEST(DebianPackage, HoldsTheDriverAndDeclaresWhatItNeeds) {
    const std::string dpkgDeb = RequiredProgram("dpkg-deb");
    ASSERT_FALSE(dpkgDeb.empty());
    TempDir dir;
    ProgramResult r =
        qvtest::RunProgram({QV_CPACK, "-G", "DEB", "--config",
                            std::string(QV_BUILD_DIR) + "/CPackConfig.cmake", "-B", dir.path()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string deb = dir.File("quorvel-driver_1.0.0_amd64.deb");

    r = qvtest::RunProgram({dpkgDeb, "-f", deb, "Depends"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* needed : {"libcups2", "libstdc++6", "libpng16-16", "cups-daemon",
                               "cups-filters", "ghostscript", "libpappl1"}) {
        EXPECT_NE(r.out.find(needed), std::string::npos) << needed << " not in " << r.out;
    }

    const std::string inf = std::string(".") + QV_PRINTERS_ROOT + "/pw5100/inf/";
    r = qvtest::RunProgram({dpkgDeb, "-c", deb});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& file :
         {inf + "qvpw5100rc", inf + "qvpw5100func", inf + "paperinfij2", inf + "ImagingArea",
          inf + "PaperDimension", inf + "rasterfilter", std::string("./usr/bin/qvprintconf_pw5100"),
          std::string("./usr/bin/qvprint"), std::string("./usr/bin/qvjobinfo"),
          std::string("./usr/bin/qvppdgen"), std::string("./usr/bin/quorvel-printer-app"),
          std::string("./usr/bin/qvoptions"), std::string("./usr/bin/qvcopies"),
          std::string(".") + QV_CUPS_SERVERBIN + "/filter/rastertoquorvel",
          std::string(".") + QV_PACKAGED_PPD_DIR + "/pw5100.ppd"}) {
        EXPECT_NE(r.out.find(" " + file + "\n"), std::string::npos) << file << " not in\n" << r.out;
    }

    // The packaged PPD sends the filter to the installed model.
    r = qvtest::RunProgram({dpkgDeb, "-x", deb, dir.File("tree")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(qvtest::ReadFile(dir.File("tree") + QV_PACKAGED_PPD_DIR + "/pw5100.ppd")
                  .find(std::string("\n*QVPrintersRoot: \"") + QV_PRINTERS_ROOT + "\"\n"),
              std::string::npos);
}

}  // namespace
}  // namespace cupstest
