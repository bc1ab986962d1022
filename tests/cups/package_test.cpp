// The Debian package: the driver's files, and the packages it needs declared.

#include <gtest/gtest.h>

#include <string>

#include "tests/cups/cups_support.h"
#include "tests/support/files.h"

namespace cupstest {
namespace {

// CPack builds the packages afresh into a temporary folder, and dpkg-deb then reads them in three
// ways: the control fields (-f), the list of files (-c) and the unpacked tree (-R). The exit
// status of each run is asserted before its output is searched, since a failed run leaves nothing
// useful to search.
TEST(DebianPackage, HoldsTheDriverAndDeclaresWhatItNeeds) {
    const std::string dpkgDeb = RequiredProgram("dpkg-deb");
    ASSERT_FALSE(dpkgDeb.empty());
    TempDir dir;
    ProgramResult r =
        qvtest::RunProgram({QV_CPACK, "-G", "DEB", "--config",
                            std::string(QV_BUILD_DIR) + "/CPackConfig.cmake", "-B", dir.path()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The version, revision and architecture are part of the file name, here and for the debug
    // package below, so a change to one of them must be made in both names.
    const std::string deb = dir.File("quorvel-driver_1.0.0-1_amd64.deb");

    // The libraries (from dpkg-shlibdeps) and the programs the driver runs.
    r = qvtest::RunProgram({dpkgDeb, "-f", deb, "Depends", "Recommends", "Maintainer"});
    ASSERT_EQ(r.status, 0) << r.err;
    // "cups," has its comma so that libcups2 or cups-daemon can't stand in for the cups package.
    // With several fields asked for, dpkg-deb prints each field's name before its value, so the
    // last entry also proves which field avahi-daemon is in.
    for (const char* needed :
         {"libcups2", "libstdc++6", "libpng16-16", "cups,", "cups-daemon", "cups-filters",
          "ghostscript", "init-system-helpers", "Recommends: avahi-daemon"}) {
        EXPECT_NE(r.out.find(needed), std::string::npos) << needed << " not in " << r.out;
    }
    EXPECT_EQ(r.out.find("root@localhost"), std::string::npos) << r.out;

    // The listing shows paths as ./usr/..., so a dot goes before the absolute folders.
    const std::string inf = std::string(".") + QV_PRINTERS_ROOT + "/pw5100/inf/";
    const std::string man = "./usr/share/man/";
    r = qvtest::RunProgram({dpkgDeb, "-c", deb});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& file :
         {inf + "qvpw5100rc.default",
          inf + "qvpw5100func",
          inf + "paperinfij2",
          inf + "ImagingArea",
          inf + "PaperDimension",
          inf + "rasterfilter",
          std::string("./usr/bin/qvprintconf_pw5100"),
          std::string("./usr/bin/qvprint"),
          std::string("./usr/bin/qvjobinfo"),
          std::string("./usr/bin/qvppdgen"),
          std::string("./usr/bin/quorvel-printer-app"),
          std::string("./usr/bin/qvoptions"),
          std::string("./usr/bin/qvrunjob"),
          std::string(".") + QV_CUPS_SERVERBIN + "/filter/rastertoquorvel",
          std::string(".") + QV_CUPS_SERVERBIN + "/filter/pdftoquorvel",
          std::string(".") + QV_PACKAGED_PPD_DIR + "/pw5100.ppd",
          std::string(".") + QV_SYSTEMD_UNIT_DIR + "/quorvel-printer-app.service",
          man + "man8/quorvel-printer-app.8.gz",
          man + "man1/qvprint.1.gz",
          std::string("./usr/share/doc/quorvel-driver/copyright"),
          std::string("./usr/share/doc/quorvel-driver/changelog.Debian.gz"),
          std::string("./usr/share/lintian/overrides/quorvel-driver")}) {
        // The space before and the line end after make the whole path match: without them
        // ./usr/bin/qvprint would be found inside ./usr/bin/qvprintconf_pw5100.
        EXPECT_NE(r.out.find(" " + file + "\n"), std::string::npos) << file << " not in\n" << r.out;
    }
    // The live settings are made by the maintainer scripts: shipped, a reinstall would reset them.
    EXPECT_EQ(r.out.find(" " + inf + "qvpw5100rc\n"), std::string::npos) << r.out;
    // A symbolic link is listed with its target, which here is a page in the same folder.
    EXPECT_NE(r.out.find(" " + man + "man8/qvprintconf_pw5100.8.gz -> qvprintconf.8.gz\n"),
              std::string::npos)
        << r.out;

    // The packaged PPD sends the filter to the installed model; the unit runs the installed
    // program with the service's state folder.
    r = qvtest::RunProgram({dpkgDeb, "-R", deb, dir.File("tree")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(qvtest::ReadFile(dir.File("tree") + QV_PACKAGED_PPD_DIR + "/pw5100.ppd")
                  .find(std::string("\n*QVPrintersRoot: \"") + QV_PRINTERS_ROOT + "\"\n"),
              std::string::npos);
    // Matched from line start to line end, so a further argument or another state folder fails.
    EXPECT_NE(
        qvtest::ReadFile(dir.File("tree") + QV_SYSTEMD_UNIT_DIR + "/quorvel-printer-app.service")
            .find("\nExecStart=/usr/bin/quorvel-printer-app server --state-dir "
                  "/var/lib/quorvel-printer-app\n"),
        std::string::npos);
    // The -c listing covers the installed files alone, so the maintainer scripts are looked for in
    // DEBIAN, where -R puts the control files.
    for (const char* script : {"postinst", "prerm", "postrm"}) {
        EXPECT_TRUE(qvtest::PathExists(dir.File("tree") + "/DEBIAN/" + script)) << script;
    }

    // The debug symbols are in their own package, listed in its md5sums by their packaged paths.
    const std::string dbgsym = dir.File("quorvel-driver-dbgsym_1.0.0-1_amd64.ddeb");
    r = qvtest::RunProgram({dpkgDeb, "-R", dbgsym, dir.File("dbgsym")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string sums = qvtest::ReadFile(dir.File("dbgsym") + "/DEBIAN/md5sums");
    EXPECT_NE(sums.find("  usr/lib/debug/.build-id/"), std::string::npos) << sums;
    // An md5sums line is the sum, two spaces and a path relative to the root, so two spaces and a
    // slash would mean an absolute path.
    EXPECT_EQ(sums.find("  /"), std::string::npos) << sums;
}

}  // namespace
}  // namespace cupstest
