// The print command and the installed tree, run as a user would run them.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kTitle[] = "qvprint test";
constexpr char kOwner[] = "printer-user";

std::vector<std::string> Qvprint(std::vector<std::string> args) {
    args.insert(args.begin(), {"bash", kQvprint, "--build", kBuildDir});
    return args;
}

// The job that rasterfilter writes for a document and settings, without the print command.
std::string DirectJob(const TempDir& dir, const std::string& document, const std::string& extra,
                      unsigned width, unsigned height) {
    std::string ppm = dir.File("direct.ppm");
    std::string problem;
    EXPECT_TRUE(Render(document, width, height, ppm, &problem)) << problem;
    WriteFile(dir.File("direct.rc"), SettingsWith(extra));
    RunOptions options;
    options.stdoutPath = dir.File("direct.job");
    options.env = {{"TITLE", kTitle}, {"OWNER", kOwner}, {"PASSWORD", std::nullopt}};
    ProgramResult r = RunProgram(
        {kFilter, "-pi", kModelData + "/paperinfij2", "-rc", dir.File("direct.rc"), ppm}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadFile(dir.File("direct.job"));
}

TEST(Qvprint, WritesTheJobOfTheFilterWithTheOverrides) {
    ASSERT_FALSE(Ghostscript().empty()) << "Ghostscript (gs) is required";
    TempDir dir;
    std::string stored = kBuildDir + "/Printers/pw5100/inf/qvpw5100rc";
    std::string storedBefore = ReadFile(stored);
    ASSERT_FALSE(storedBefore.empty());

    RunOptions options;
    options.env = {{"PASSWORD", std::nullopt}};
    ProgramResult r = RunProgram(
        Qvprint({"-o", "PageSize=A5", "-o", "QVMonoColor=Mono", "-o", "QVDuplex=DuplexNoTumble",
                 "-t", kTitle, "-u", kOwner, "-O", dir.File("out.job"), kTestPage}),
        options);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string job = ReadFile(dir.File("out.job"));
    EXPECT_EQ(job,
              DirectJob(dir, kTestPage, "PageSize=A5\nQVMonoColor=Mono\nQVDuplex=DuplexNoTumble\n",
                        1748, 2480));
    EXPECT_EQ(ReadFile(stored), storedBefore) << "the stored settings must never change";
    EXPECT_EQ(fs::status(dir.File("out.job")).permissions() & fs::perms::others_write,
              fs::perms::none);
}

TEST(Qvprint, ReadsStandardInputAndPassesThePassword) {
    ASSERT_FALSE(Ghostscript().empty()) << "Ghostscript (gs) is required";
    TempDir dir;
    RunOptions options;
    options.stdinPath = kTestPage;
    options.stdoutPath = dir.File("stdout.job");
    options.env = {{"PASSWORD", "9876"}, {"USER", "someone"}};
    ProgramResult r = RunProgram(Qvprint({"-o", "PageSize=QvPhotoL_B"}), options);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string job = ReadFile(dir.File("stdout.job"));
    EXPECT_NE(job.find("@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=9876\n"),
              std::string::npos);
    EXPECT_NE(job.find("@PJL SET USERNAME=\"someone\"\n"), std::string::npos);
    JobParts parts;
    std::string problem;
    ASSERT_TRUE(SplitJob(job, FooterWithTitle("stdin"), &parts, &problem)) << problem;
    std::vector<PwgPageHeader> headers;
    std::vector<Page> pages;
    ASSERT_TRUE(DecodePwg(parts.raster, &headers, &pages, &problem)) << problem;
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].width, 1050u);  // 3.5 x 5 in at 300 dpi
    EXPECT_EQ(headers[0].height, 1500u);
}

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
};

void PrintTo(const Refusal& r, std::ostream* os) {
    *os << r.name;
}

class QvprintRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(QvprintRefuses, WithAMessageAndNothingWritten) {
    const Refusal& c = GetParam();
    TempDir dir;
    fs::create_directory(dir.File("out"));
    WriteFile(dir.File("out/job"), "old job");
    WriteFile(dir.File("notes.txt"), "plain text, not a document\n");
    WriteFile(dir.File("broken.ps"),
              "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
              "72 72 moveto (one page) show showpage\nnosuchoperator\n");
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
        if (a.starts_with("@")) {
            a = dir.File(a.substr(1));
        }
    }
    args.insert(args.end() - 1, {"-O", dir.File("out/job")});  // the document comes last
    RunOptions options;
    options.stdoutPath = dir.File("stdout");
    ProgramResult r = RunProgram(Qvprint(args), options);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir.File("out/job")), "old job");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("out")), fs::directory_iterator{}), 1);
    EXPECT_EQ(ReadFile(dir.File("stdout")), "");
}

// clang-format off
const Refusal kRefusals[] = {
    {"ItemNotAllowed", {"-o", "MediaType=Inkjet", kTestPage}, 2,
     "-o MediaType=Inkjet: the pw5100 does not allow this value"},
    {"WrongCase", {"-o", "MediaType=plain", kTestPage}, 2,
     "-o MediaType=plain: not a value of this setting"},
    {"TrayTheModelLacks", {"-o", "InputSlot=Tray4", kTestPage}, 2, "does not allow"},
    {"NoCopies", {"-o", "Copies=0", kTestPage}, 2, "-o Copies=0: out of the pw5100's range"},
    {"TooManyCopies", {"-o", "Copies=1000", kTestPage}, 2, "out of the pw5100's range"},
    {"BrightnessOutOfRange", {"-o", "Brightness=21", kTestPage}, 2, "out of the pw5100's range"},
    {"UnknownSetting", {"-o", "Colour=Mono", kTestPage}, 2, "'Colour' is not a setting"},
    {"SettingWithoutOption", {"-o", "Language=us", kTestPage}, 2, "'Language' is not a setting"},
    {"NoValue", {"-o", "PageSize", kTestPage}, 2, "expected KEY=VALUE"},
    {"UnknownOption", {"--colour", kTestPage}, 2, "unknown option --colour"},
    {"UnknownModel", {"-m", "pw9999", kTestPage}, 2, "unknown model 'pw9999'"},
    {"NotADocument", {"@notes.txt"}, 2, "neither PDF nor PostScript"},
    {"MissingDocument", {"@nothing.pdf"}, 2, "cannot read"},
    {"DocumentFailsHalfWay", {"@broken.ps"}, 1, "Ghostscript could not render broken.ps"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, QvprintRefuses, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

// cmake --install with DESTDIR lays out the documented tree, and the staged tree prints.
TEST(InstallTree, StagedInstallHasTheLayoutAndPrints) {
    ASSERT_FALSE(Ghostscript().empty()) << "Ghostscript (gs) is required";
    TempDir dir;
    std::string stage = dir.File("stage");
    RunOptions options;
    options.env = {{"DESTDIR", stage}};
    ProgramResult r =
        RunProgram({QV_E2E_CMAKE, "--install", kBuildDir, "--prefix", "/usr/local"}, options);
    ASSERT_EQ(r.status, 0) << r.err;

    std::string inf = stage + QV_E2E_PRINTERS_ROOT + "/pw5100/inf";
    for (const char* file :
         {"qvpw5100rc", "qvpw5100func", "paperinfij2", "ImagingArea", "PaperDimension"}) {
        EXPECT_EQ(ReadFile(inf + "/" + file), ReadFile(kModelData + "/" + file)) << file;
    }
    std::string bin = stage + "/usr/local/bin";
    for (const std::string& program :
         {inf + "/rasterfilter", bin + "/qvprintconf_pw5100", bin + "/qvprint"}) {
        EXPECT_EQ(access(program.c_str(), X_OK), 0) << program;
    }
    EXPECT_NE(ReadFile(bin + "/qvprint")
                  .find(std::string("\nQVPRINT_DEFAULT_ROOT=") + QV_E2E_PRINTERS_ROOT + "\n"),
              std::string::npos);

    RunOptions print;
    print.env = {{"PASSWORD", std::nullopt}};
    r = RunProgram({"bash", bin + "/qvprint", "--root", stage + QV_E2E_PRINTERS_ROOT, "-t", kTitle,
                    "-u", kOwner, "-O", dir.File("staged.job"), kTestPage},
                   print);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.File("staged.job")), DirectJob(dir, kTestPage, "", 2480, 3508));
}

}  // namespace
}  // namespace e2e
