// The driver as "cmake --install" lays it out, in a private cupsd: lpinfo -m lists the installed
// PPD, lpadmin -m makes a queue from it, and a job runs through the installed filter.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/cups/cups_support.h"
#include "tests/support/files.h"
#include "tests/support/private_cupsd.h"

namespace cupstest {
namespace {

namespace fs = std::filesystem;

constexpr int kAborted = 8, kCanceled = 7, kStopped = 6, kCompleted = 9;
constexpr int kJobLimitMs = 60000;

// A DataDir below dir: links to the system's entries, with model/ the installed model folder
// (cups-driverd names a PPD there by its path below model/).
std::string MakeDataDir(const std::string& dir, const std::string& modelFolder) {
    const std::string dataDir = dir + "/datadir";
    fs::create_directories(dataDir);
    for (const auto& entry : fs::directory_iterator(QV_SYSTEM_DATADIR)) {
        if (entry.path().filename() != "model") {
            fs::create_symlink(entry.path(), dataDir / entry.path().filename());
        }
    }
    fs::create_directory_symlink(modelFolder, dataDir + "/model");
    OpenToAll(modelFolder);
    return dataDir;
}

std::string PpdLine(const std::string& root) {
    return "\n*QVPrintersRoot: \"" + root + "\"\n";
}

TEST(StagedInstall, LpinfoListsTheModelAndLpadminMakesAQueueThatPrints) {
    TempDir dir;
    OpenToAll(dir.path());
    const std::string stage = dir.File("stage");
    RunOptions install;
    install.env = {{"DESTDIR", stage}};
    install.umask = 022;
    ProgramResult r = qvtest::RunProgram(
        {QV_CMAKE, "--install", QV_BUILD_DIR, "--prefix", QV_PACKAGE_PREFIX}, install);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string modelFolder = stage + QV_SYSTEM_DATADIR + "/model";
    const std::string filters = stage + QV_CUPS_SERVERBIN + "/filter";
    const std::string root = stage + QV_PRINTERS_ROOT;
    for (const std::string& file : {modelFolder, filters + "/rastertoquorvel",
                                    filters + "/pdftoquorvel", root + "/pw5100/inf"}) {
        ASSERT_TRUE(qvtest::PathExists(file)) << file << " not installed:\n" << r.out;
    }

    qvtest::PrivateCupsd daemon(dir.path(), MakeServerBin(dir.path(), filters),
                                MakeDataDir(dir.path(), modelFolder));
    std::string problem;
    ASSERT_TRUE(daemon.Start(&problem)) << problem;

    r = daemon.Client({"lpinfo", "-m"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(("\n" + r.out).find("\nquorvel/pw5100.ppd Quorvel PW5100\n"), std::string::npos)
        << r.out;

    const std::string output = dir.File("office.prn");
    qvtest::WriteFile(output, "");
    r = daemon.Client(
        {"lpadmin", "-p", "office", "-E", "-v", "file://" + output, "-m", "quorvel/pw5100.ppd"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    // The queue's PPD sends the filter to the installed model, which lies in the stage here: the
    // queue gets the same PPD with the stage's model folder instead.
    std::string ppd = qvtest::ReadFile(daemon.QueuePpd("office"));
    const std::size_t at = ppd.find(PpdLine(QV_PRINTERS_ROOT));
    ASSERT_NE(at, std::string::npos) << "the queue's PPD does not name " << QV_PRINTERS_ROOT;
    ppd.replace(at, PpdLine(QV_PRINTERS_ROOT).size(), PpdLine(root));
    r = daemon.Client({"lpadmin", "-p", "office", "-P", dir.WriteFile("office.ppd", ppd)});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const std::string pdf = dir.File("one.pdf");
    ASSERT_TRUE(MakePdf(ColourPages("R"), pdf, &problem)) << problem;
    const int id = daemon.Print("office", {}, pdf, &problem);
    ASSERT_NE(id, 0) << problem;
    qvtest::JobState state;
    ASSERT_TRUE(
        daemon.WaitForJob(id, {kCompleted, kAborted, kCanceled, kStopped}, kJobLimitMs, &state));
    ASSERT_EQ(state.state, kCompleted) << state.message << "\n" << daemon.ErrorLog();
    DecodedJob job;
    ASSERT_TRUE(DecodeJob(qvtest::ReadFile(output), "one.pdf", &job, &problem)) << problem;
    ASSERT_EQ(job.pages.size(), 1u);
    EXPECT_EQ(ColourOf(job.pages[0]), 'R');
}

}  // namespace
}  // namespace cupstest
