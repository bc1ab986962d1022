// The print command and the installed tree, run as a user would run them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/e2e/local_printer.h"
#include "tests/support/descriptors.h"
#include "tests/support/private_cupsd.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Title and owner given both to qvprint, with -t and -u, and to the filter run directly, through
// its environment. The two jobs are compared byte for byte, so a value that differed on one side
// would break every such comparison.
constexpr char kTitle[] = "qvprint test";
constexpr char kOwner[] = "printer-user";

// Puts the interpreter, the script and the build tree in front of the arguments:
// Qvprint({"--help"}) gives bash, kQvprint, --build, kBuildDir, --help. The list is taken by
// value, so the insertion changes a copy. Tests that need another root or program directory spell
// out the whole command instead, because --build is fixed here.
std::vector<std::string> Qvprint(std::vector<std::string> args) {
    args.insert(args.begin(), {"bash", kQvprint, "--build", kBuildDir});
    return args;
}

// The job that rasterfilter writes for a document and settings, without the print command.
std::string DirectJob(const TempDir& dir, const std::string& document, const std::string& extra,
                      unsigned width, unsigned height) {
    // The intermediate files have fixed names in the caller's directory, so a test must not use
    // direct.ppm, direct.rc or direct.job for its own output.
    std::string ppm = dir.File("direct.ppm");
    std::string problem;
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
    // returns void. After a failure the function goes on and returns what it finds, so the caller
    // may report a second mismatch that has its cause here.
    EXPECT_TRUE(Render(document, width, height, ppm, &problem)) << problem;
    // The extra settings are whole KEY=VALUE lines, each ended by a newline. An empty string
    // compares with a job printed without overrides.
    WriteFile(dir.File("direct.rc"), SettingsWith(extra));
    RunOptions options;
    options.stdoutPath = dir.File("direct.job");
    options.env = {{"TITLE", kTitle}, {"OWNER", kOwner}, {"PASSWORD", std::nullopt}};
    // The filter takes the rendered pages as its last argument and writes the job on standard
    // output, which is why the result is read back from direct.job.
    ProgramResult r = RunProgram(
        {kFilter, "-pi", kModelData + "/paperinfij2", "-rc", dir.File("direct.rc"), ppm}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadFile(dir.File("direct.job"));
}

TEST(Qvprint, WritesTheJobOfTheFilterWithTheOverrides) {
    // A missing Ghostscript fails the test instead of skipping it, and does so here, before the
    // rendering steps could fail with a less direct message.
    ASSERT_FALSE(Ghostscript().empty()) << "Ghostscript (gs) is required";
    TempDir dir;
    std::string stored = kBuildDir + "/Printers/pw5100/inf/qvpw5100rc";
    std::string storedBefore = ReadFile(stored);
    // Without this check, a stored file that reads as empty both times would satisfy the
    // comparison at the end and prove nothing.
    ASSERT_FALSE(storedBefore.empty());

    RunOptions options;
    options.env = {{"PASSWORD", std::nullopt}};
    ProgramResult r = RunProgram(
        Qvprint({"-o", "PageSize=A5", "-o", "QVMonoColor=Mono", "-o", "QVDuplex=DuplexNoTumble",
                 "-t", kTitle, "-u", kOwner, "-O", dir.File("out.job"), kTestPage}),
        options);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string job = ReadFile(dir.File("out.job"));
    // The size is A5 at 300 dpi: 148 / 25.4 * 300 gives 1748 and 210 / 25.4 * 300 gives 2480. The
    // settings repeat the -o options in their order, so the job must come out as if they had been
    // written into the settings file.
    EXPECT_EQ(job,
              DirectJob(dir, kTestPage, "PageSize=A5\nQVMonoColor=Mono\nQVDuplex=DuplexNoTumble\n",
                        1748, 2480));
    EXPECT_EQ(ReadFile(stored), storedBefore) << "the stored settings must never change";
    // Only the write bit for others is tested, so the result does not hang on the group and read
    // bits that the umask of the person running the tests leaves.
    EXPECT_EQ(fs::status(dir.File("out.job")).permissions() & fs::perms::others_write,
              fs::perms::none);
}

// The IPP names of the names table, standard and the driver's own, make the same job as the
// model's names.
TEST(Qvprint, TakesTheIppNamesOfTheNamesTable) {
    ASSERT_FALSE(Ghostscript().empty()) << "Ghostscript (gs) is required";
    TempDir dir;
    RunOptions options;
    options.env = {{"PASSWORD", std::nullopt}};
    ProgramResult r = RunProgram(
        Qvprint({"-o", "media-type=envelope-lightweight", "-o", "quorvel-toner-save-mode=on", "-o",
                 "quorvel-brightness=-5", "-o", "media=iso_a5_148x210mm", "-t", kTitle, "-u",
                 kOwner, "-O", dir.File("out.job"), kTestPage}),
        options);
    ASSERT_EQ(r.status, 0) << r.err;
    // The IPP options pair with these lines in order: envelope-lightweight with EnvThin, toner
    // save mode on with ON, brightness -5 with the same number, and iso_a5_148x210mm with A5. A
    // wrong mapping of one of them shows up as a different job.
    EXPECT_EQ(
        ReadFile(dir.File("out.job")),
        DirectJob(dir, kTestPage,
                  "MediaType=EnvThin\nTonerSaveMode=ON\nBrightness=-5\nPageSize=A5\n", 1748, 2480));
}

TEST(Qvprint, ReadsStandardInputAndTakesTheHoldKeyFromTheOptionOnly) {
    ASSERT_FALSE(Ghostscript().empty()) << "Ghostscript (gs) is required";
    TempDir dir;
    RunOptions options;
    // Neither a document nor -O is on the command line of this test, so the document has to come
    // from standard input and the job has to go to standard output.
    options.stdinPath = kTestPage;
    options.stdoutPath = dir.File("stdout.job");
    // PASSWORD is a decoy that must leave no trace in the job. USER is a value that must be used,
    // since no -u is given.
    options.env = {{"PASSWORD", "1111"}, {"USER", "someone"}};
    ProgramResult r =
        RunProgram(Qvprint({"-o", "PageSize=QvPhotoL_B", "--hold-key", "9876"}), options);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string job = ReadFile(dir.File("stdout.job"));
    EXPECT_NE(job.find("@PJL SET HOLD=STORE\n@PJL SET HOLDTYPE=PRIVATE\n@PJL SET HOLDKEY=9876\n"),
              std::string::npos);
    // The search covers the whole job, raster included, not just the PJL lines.
    EXPECT_EQ(job.find("1111"), std::string::npos);
    EXPECT_NE(job.find("@PJL SET USERNAME=\"someone\"\n"), std::string::npos);
    JobParts parts;
    std::string problem;
    // With neither -t nor a file name to take a title from, the job is titled "stdin". A footer
    // with another title would make the split fail.
    ASSERT_TRUE(SplitJob(job, FooterWithTitle("stdin"), &parts, &problem)) << problem;
    std::vector<PwgPageHeader> headers;
    std::vector<Page> pages;
    ASSERT_TRUE(DecodePwg(parts.raster, &headers, &pages, &problem)) << problem;
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0].width, 1050u);  // 3.5 x 5 in at 300 dpi
    EXPECT_EQ(headers[0].height, 1500u);

    // A PASSWORD left in the environment does not hold the job.
    r = RunProgram(Qvprint({"-o", "PageSize=QvPhotoL_B"}), options);
    // The options are unchanged, so PASSWORD is still 1111 in this run. Only --hold-key has gone
    // from the command line, which isolates the option as the thing that holds a job.
    ASSERT_EQ(r.status, 0) << r.err;
    job = ReadFile(dir.File("stdout.job"));
    EXPECT_NE(job.find("@PJL SET HOLD=OFF\n"), std::string::npos);
    EXPECT_EQ(job.find("HOLDKEY"), std::string::npos);
}

// A document of three pages that differ from each other.
std::string WriteThreePageDocument(const TempDir& dir) {
    // Each page has its own colour, rectangle and digit, so a page printed in the wrong place
    // cannot pass for the right one. The rectangles stay inside 252 x 360 points, the 3.5 x 5
    // inches of the photo size the copy tests print on.
    std::string path = dir.File("three.ps");
    WriteFile(
        path,
        "%!PS\n/Helvetica findfont 48 scalefont setfont\n"
        "1 0 0 setrgbcolor 20 20 100 300 rectfill 0 setgray 30 330 moveto (1) show showpage\n"
        "0 0.5 0 setrgbcolor 120 20 100 200 rectfill 0 setgray 30 330 moveto (2) show showpage\n"
        "0 0 1 setrgbcolor 20 120 200 60 rectfill 0 setgray 30 330 moveto (3) show showpage\n");
    return path;
}

// The page expected where the printer gets a filler: three channels, all at 255.
Page WhitePage(unsigned width, unsigned height) {
    Page page;
    page.width = width;
    page.height = height;
    page.channels = 3;
    // The cast makes the whole product a size_t calculation, not an unsigned one. For 1050 x 1500
    // it gives 4725000 bytes.
    page.pixels.assign(static_cast<size_t>(width) * height * 3, 255);
    return page;
}

// The sample model with other stored settings: Letter, two copies, blank pages skipped.
class OtherRoot {
  public:
    // Copies the whole printers tree of the build and edits the copy, so the settings the other
    // tests read stay as they are. The three values differ from the build's on purpose: a program
    // that fell back to the build tree would show the wrong paper, copy count or blank page
    // handling.
    OtherRoot() {
        fs::copy(kBuildDir + "/Printers", dir_.File("Printers"), fs::copy_options::recursive);
        std::string rc = inf() + "/qvpw5100rc";
        std::string text = ReadFile(rc);
        for (auto [from, to] :
             {std::pair{"PageSize=A4", "PageSize=Letter"}, std::pair{"Copies=1", "Copies=2"},
              std::pair{"QVSkipBlank=OFF", "QVSkipBlank=ON"}}) {
            // The old text must be in the file. If it is not, find gives npos and replace throws
            // std::out_of_range, so a changed default in the model's settings ends the test
            // instead of leaving a tree that silently differs in fewer places.
            text.replace(text.find(from), std::string(from).size(), to);
        }
        // fs::copy carries the permissions of the original over. Writing a new file instead of the
        // copied one keeps a read-only original from getting in the way.
        fs::remove(rc);
        WriteFile(rc, text);
    }
    std::string root() const { return dir_.File("Printers"); }
    std::string inf() const { return root() + "/pw5100/inf"; }

  private:
    // Owns the copied tree, which disappears with the object, so an OtherRoot has to outlive each
    // program that is given its root.
    TempDir dir_;
};

// Document pages are counted from 0 in these tables, so -1 cannot be mistaken for one.
constexpr int kWhite = -1;

// One run of the print command and the pages it must produce. The test body is the same for each
// row.
struct CopyCase {
    const char* name;
    bool multiPage;  // the four-page document with a white second page, else the three pages
    // Added after the page size and title that all cases share, and before -O and the document.
    std::vector<std::string> options;
    // For two-sided jobs the even positions, from 0, are fronts. Two collated copies of three
    // pages give 0, 1, 2, kWhite, 0, 1, 2: the filler takes the back of the second sheet, so the
    // next copy starts at position 4, a front. Uncollated, pages 0 and 1 go out twice as one
    // sheet, then page 2 twice, with a filler between. The last sheet gets no filler, since
    // nothing follows it.
    std::vector<int> order;  // document pages as the printer gets them; kWhite for a filler
    // Whether the back sides are expected turned, not whether the job is two-sided: the short-edge
    // case has false here.
    bool longEdge;
    // Stands last and has a default, so that rows using the build's own settings can leave it out.
    bool otherRoot = false;  // printed with the stored settings of OtherRoot
};

// GoogleTest finds this function through the namespace of the type and uses it to show the
// parameter. Without it, a failure would print the raw bytes of the struct.
void PrintTo(const CopyCase& c, std::ostream* os) {
    *os << c.name;
}

class QvprintCopies : public testing::TestWithParam<CopyCase> {};

// The job is decoded and every page compared with the rendered document: which page, in which
// order, and the back sides of long-edge duplex turned.
TEST_P(QvprintCopies, SendsEveryCopyWholeAndNoCopyStartsOnABackSide) {
    ASSERT_FALSE(Ghostscript().empty()) << "Ghostscript (gs) is required";
    const CopyCase& c = GetParam();
    TempDir dir;
    std::string document = c.multiPage ? WriteMultiPageDocument(dir) : WriteThreePageDocument(dir);
    std::vector<std::string> args = {"-o", "PageSize=QvPhotoL_S", "-t", kTitle};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-O", dir.File("copies.job"), document});
    // Filled only for the case that needs it, since building it copies a directory tree. It is
    // declared outside the if so that the tree still exists when the command runs further down.
    std::optional<OtherRoot> other;
    std::vector<std::string> command = Qvprint({});
    if (c.otherRoot) {
        other.emplace();
        // Replaces the --build command completely: the settings come from the copied tree, while
        // the programs still come from the build.
        command = {"bash", kQvprint, "--root", other->root(), "--bindir", kBuildDir + "/bin"};
    }
    command.insert(command.end(), args.begin(), args.end());
    RunOptions options;
    ProgramResult r = RunProgram(command, options);
    ASSERT_EQ(r.status, 0) << r.err;

    std::string problem;
    // The reference pages come from the same document at the same pixel size as the job, 1050 x
    // 1500. The two can only be compared pixel by pixel when the sizes agree.
    ASSERT_TRUE(Render(document, 1050, 1500, dir.File("pages.ppm"), &problem)) << problem;
    std::vector<Page> rendered;
    ASSERT_TRUE(ReadPpmPages(ReadFile(dir.File("pages.ppm")), &rendered, &problem)) << problem;
    JobParts parts;
    ASSERT_TRUE(
        SplitJob(ReadFile(dir.File("copies.job")), FooterWithTitle(kTitle), &parts, &problem))
        << problem;
    std::vector<PwgPageHeader> headers;
    std::vector<Page> printed;
    ASSERT_TRUE(DecodePwg(parts.raster, &headers, &printed, &problem)) << problem;
    // Fatal, because the loop indexes the printed pages by the length of the expected order.
    ASSERT_EQ(printed.size(), c.order.size());
    for (size_t i = 0; i < c.order.size(); ++i) {
        // at() throws on a page number the document does not have, so a mistake in the table
        // cannot read past the rendered pages.
        Page input = c.order[i] == kWhite ? WhitePage(1050, 1500)
                                          : rendered.at(static_cast<size_t>(c.order[i]));
        // Positions 1, 3, 5 are backs in a two-sided job. The value is computed for one-sided jobs
        // too, where a false longEdge cancels it.
        bool backSide = i % 2 == 1;
        // ComparePages answers with an empty string for a match, so on failure the text it gives
        // appears in the report. The message counts from 1, unlike the tables.
        EXPECT_EQ(ComparePages(ExpectedPage(input, c.longEdge && backSide, false), printed[i]), "")
            << "printed page " << i + 1 << " should be "
            << (c.order[i] == kWhite ? "white" : "page " + std::to_string(c.order[i] + 1));
    }
}

const std::vector<std::string> kLongEdge = {"-o", "sides=two-sided-long-edge"};

// clang-format off
const CopyCase kCopyCases[] = {
    {"UncollatedOneSided", false, {"-n", "2"}, {0, 0, 1, 1, 2, 2}, false},
    {"CollatedOneSided", false, {"-n", "2", "-o", "collate=true"}, {0, 1, 2, 0, 1, 2}, false},
    {"CollatedModelKeys", false, {"-o", "Copies=2", "-o", "Collate=ON"}, {0, 1, 2, 0, 1, 2}, false},
    {"CollatedTwoSided", false, {"-n", "2", "-o", "collate=true", "-o", "sides=two-sided-long-edge"},
     {0, 1, 2, kWhite, 0, 1, 2}, true},
    {"UncollatedTwoSided", false, {"-n", "2", "-o", "sides=two-sided-long-edge"},
     {0, 1, 0, 1, 2, kWhite, 2}, true},
    {"CollatedTwoSidedShortEdge", false,
     {"-n", "2", "-o", "collate=true", "-o", "sides=two-sided-short-edge"},
     {0, 1, 2, kWhite, 0, 1, 2}, false},
    // White pages of the document are skipped, the fillers are not.
    {"CollatedTwoSidedSkippingBlankPages", true,
     {"-n", "2", "-o", "collate=true", "-o", "sides=two-sided-long-edge", "-o", "QVSkipBlank=ON"},
     {0, 2, 3, kWhite, 0, 2, 3}, true},
    // The same with the skip stored in the model's settings.
    {"CollatedTwoSidedSkippingBlankPagesByDefault", true,
     {"-n", "2", "-o", "collate=true", "-o", "sides=two-sided-long-edge"},
     {0, 2, 3, kWhite, 0, 2, 3}, true, true},
    {"PageRanges", false, {"-n", "2", "-o", "collate=true", "-o", "page-ranges=1,3"},
     {0, 2, 0, 2}, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, QvprintCopies, testing::ValuesIn(kCopyCases),
                         [](const testing::TestParamInfo<CopyCase>& info) {
                             // GoogleTest builds the full test name from this string, so the names
                             // in the table must be unique and made of letters and digits, without
                             // spaces.
                             return std::string(info.param.name);
                         });

// One command line that must be turned down. In the table, status 2 goes with bad arguments and
// unusable documents, status 1 with a document that Ghostscript fails to render.
struct Refusal {
    const char* name;
    // The list must end with the document, because -O is inserted before the last element. An
    // element starting with @ stands for a file in the test's directory: @broken.ps becomes the
    // full path of broken.ps there.
    std::vector<std::string> args;
    int status;
    // Only a part of what standard error must hold, so rows can quote as much or as little as
    // matters.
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
    // An earlier job at the destination shows whether a failing run touches it.
    WriteFile(dir.File("out/job"), "old job");
    WriteFile(dir.File("notes.txt"), "plain text, not a document\n");
    // Fails before any showpage, so no page comes out. The next document completes one page and
    // then fails, the case where part of a job may already exist when the error arrives.
    WriteFile(dir.File("nopages.ps"), "%!PS\nnosuchoperator\n");
    WriteFile(dir.File("broken.ps"),
              "%!PS\n/Helvetica findfont 20 scalefont setfont\n"
              "72 72 moveto (one page) show showpage\nnosuchoperator\n");
    // The parameter is const and shared, so the names are replaced in a copy.
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
        if (a.starts_with("@")) {
            a = dir.File(a.substr(1));
        }
    }
    // With -o Copies=0 and the document this gives -o, Copies=0, -O, out/job, document. The
    // TwoDestinations row relies on it: its own -d is in conflict only because -O is added here.
    // DeviceNotSocket gets the same -O, yet the message expected there is the one about the
    // address.
    args.insert(args.end() - 1, {"-O", dir.File("out/job")});  // the document comes last
    RunOptions options;
    options.stdoutPath = dir.File("stdout");
    ProgramResult r = RunProgram(Qvprint(args), options);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(dir.File("out/job")), "old job");
    // Exactly one entry, the old job: a temporary file left beside it would raise the count.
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
    {"DocumentWithoutPages", {"@nopages.ps"}, 1, "Ghostscript could not render nopages.ps (status 1)"},
    {"PaperNameSuggested", {"-o", "media=A7", kTestPage}, 2,
     "-o media=A7: the pw5100 has no paper size A7 (did you mean A3, A4 or A5?)"},
    {"PaperSizeLacking", {"-o", "media=iso_a7_74x105mm", kTestPage}, 2,
     "the pw5100 has no paper of that size (74 x 105 mm)"},
    {"SidesValue", {"-o", "sides=duplex", kTestPage}, 2,
     "-o sides=duplex: not a value of sides (values: one-sided, two-sided-long-edge or "
     "two-sided-short-edge)"},
    {"QualityValue", {"-o", "print-quality=6", kTestPage}, 2, "(did you mean 3, 4 or 5?)"},
    {"CopiesNotANumber", {"-n", "two", kTestPage}, 2, "-n two: not a number (Copies takes 1..999)"},
    {"TrayNotAllowed", {"-o", "media-source=tray-4", kTestPage}, 2, "the pw5100 does not allow this value"},
    {"KeyWithSuggestion", {"-o", "PageSise=A4", kTestPage}, 2, "(did you mean PageSize?)"},
    {"PageRange", {"-o", "page-ranges=0-2", kTestPage}, 2, "'0-2' is not a page or a range of pages"},
    {"VendorValue", {"-o", "quorvel-toner-save-mode=yes", kTestPage}, 2,
     "-o quorvel-toner-save-mode=yes: not a value of quorvel-toner-save-mode (values: off or on)"},
    {"UnregisteredMediaType", {"-o", "media-type=stationery-recycled", kTestPage}, 2,
     "-o media-type=stationery-recycled: not a value of media-type"},
    {"EmptyHoldKey", {"--hold-key", "", kTestPage}, 2, "--hold-key: the key is empty"},
    {"TwoDestinations", {"-d", "office", kTestPage}, 2, "choose one of -O, -d and --device"},
    {"DeviceNotSocket", {"--device", "ipp://printer/ipp/print", kTestPage}, 2,
     "only socket://HOST[:PORT] is supported"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, QvprintRefuses, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

// The kind of a document comes from its first bytes, read as bytes: a NUL among them belongs to
// no PDF or PostScript signature, and bytes that are no valid text still make one.
struct FirstBytes {
    const char* name;
    // A string_view made with the sv suffix keeps its length across NUL bytes, where a plain C
    // string would end at the first one. The NUL rows matter because a shell drops NUL bytes when
    // it captures output: a check done that way would see %!PS in a file that starts with a NUL,
    // and %PDF-1.4 in the one that has it in the middle.
    std::string_view bytes;
    bool document;
};

void PrintTo(const FirstBytes& c, std::ostream* os) {
    *os << c.name;
}

class QvprintFirstBytes : public testing::TestWithParam<FirstBytes> {};

TEST_P(QvprintFirstBytes, TellWhetherItIsADocument) {
    const FirstBytes& c = GetParam();
    TempDir dir;
    fs::create_directory(dir.File("out"));
    WriteFile(dir.File("document"), c.bytes);
    ProgramResult r = RunProgram(Qvprint({"-O", dir.File("out/job"), dir.File("document")}));
    // Only the refusal message decides. Several of the accepted samples are no complete documents
    // and may well fail later in rendering, so their exit status is not checked.
    const bool refused = r.err.find("neither PDF nor PostScript") != std::string::npos;
    EXPECT_EQ(refused, !c.document) << r.err;
    // A refused file must also leave no job behind. Here the output directory starts out empty, so
    // the job must not exist at all.
    if (refused) {
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(fs::exists(dir.File("out/job")));
    }
}

using std::string_view_literals::operator""sv;
// clang-format off
const FirstBytes kFirstBytes[] = {
    {"Pdf", "%PDF-1.4\n"sv, true},
    {"PostScriptAfterControlD", "\x04%!PS\nshowpage\n"sv, true},
    {"EpsWithBinaryPreview", "\xc5\xd0\xd3\xc6\x20\x00\x00\x00"sv, true},
    {"NulBeforePostScript", "\0%!PS\nshowpage\n"sv, false},
    {"NulInsideThePdfSignature", "%PDF\0-1.4\n"sv, false},
    {"ShortOfThePdfSignature", "%PD"sv, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, QvprintFirstBytes, testing::ValuesIn(kFirstBytes),
                         [](const testing::TestParamInfo<FirstBytes>& info) {
                             return std::string(info.param.name);
                         });

// A terminal as a program's standard output or input; the test keeps the master side open.
struct Terminal {
    qvtest::UniqueFd master;
    qvtest::UniqueFd slave;
};

Terminal OpenTerminal() {
    Terminal t;
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    t.master.reset(posix_openpt(O_RDWR | O_NOCTTY));
    // The slave side can be opened only after grantpt and unlockpt. When a step fails the slave is
    // left unset, and the callers stop at their assertion on its descriptor.
    if (t.master.get() >= 0 && grantpt(t.master.get()) == 0 && unlockpt(t.master.get()) == 0) {
        // ptsname returns a pointer to static storage, so the name is used at once and not kept.
        t.slave.reset(open(ptsname(t.master.get()), O_RDWR | O_NOCTTY));
    }
    return t;
}

TEST(Qvprint, RefusesToWriteTheJobToATerminal) {
    Terminal terminal = OpenTerminal();
    ASSERT_GE(terminal.slave.get(), 0);
    RunOptions options;
    // The slave side is a real terminal to the program that gets it. A pipe or a file as standard
    // output would be accepted as a destination and would not reach this refusal.
    options.stdoutFd = terminal.slave.get();
    ProgramResult r = RunProgram(Qvprint({kTestPage}), options);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("will not write a print job to a terminal: use -O FILE, -d QUEUE, "
                         "--device URI or redirect standard output"),
              std::string::npos)
        << r.err;
}

TEST(Qvjobinfo, RefusesToReadATerminal) {
    Terminal terminal = OpenTerminal();
    ASSERT_GE(terminal.slave.get(), 0);
    RunOptions options;
    options.stdinFd = terminal.slave.get();
    // Without a JOB argument qvjobinfo turns to standard input, which is the terminal here.
    ProgramResult r = RunProgram({kBuildDir + "/bin/qvjobinfo"}, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("will not read a job from a terminal"), std::string::npos) << r.err;
}

TEST(Qvjobinfo, StartsWithAOneLineSummary) {
    ASSERT_FALSE(Ghostscript().empty()) << "Ghostscript (gs) is required";
    TempDir dir;
    ProgramResult r = RunProgram(Qvprint({"-o", "PageSize=A5", "-o", "print-color-mode=monochrome",
                                          "-o", "sides=two-sided-short-edge", "--hold-key", "12",
                                          "-O", dir.File("job"), kTestPage}));
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunProgram({kBuildDir + "/bin/qvjobinfo", dir.File("job")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each option has its word in this line: monochrome shows as grey, the short-edge sides value
    // as two-sided, and the hold key as held, without the key itself. The two pages are those of
    // the test document.
    EXPECT_TRUE(r.out.starts_with(
        "Summary: 2 pages, paper A5, grey, two-sided, held until the key is entered\n"))
        << r.out;
}

// --help and --version answer on standard output with status 0, without a document.
TEST(CommandLine, HelpAndVersion) {
    struct Case {
        std::vector<std::string> argv;
        // The first line of the help, or just the program's name for --version. In the second case
        // the prefix test is weak, so the loop adds a comparison of the complete output.
        const char* text;
    };
    // Begins with a space because it is joined to the program's name: the expected output is the
    // name, a space, the version and a newline.
    const std::string version = std::string(" ") + QV_E2E_VERSION + "\n";
    const Case cases[] = {
        {Qvprint({"--help"}), "Usage: qvprint [options] [FILE]\n"},
        {Qvprint({"--version"}), "qvprint"},
        {{kBuildDir + "/bin/qvjobinfo", "--help"}, "usage: qvjobinfo [--png DIR] [JOB]\n"},
        {{kBuildDir + "/bin/qvjobinfo", "--version"}, "qvjobinfo"},
    };
    for (const Case& c : cases) {
        ProgramResult r = RunProgram(c.argv);
        EXPECT_EQ(r.status, 0) << c.argv.back() << r.err;
        EXPECT_TRUE(r.out.starts_with(c.text)) << r.out;
        if (c.argv.back() == "--version") {
            EXPECT_EQ(r.out, std::string(c.text) + version);
        }
    }
}

// From a checkout, with no build and no driver program to be found, --help and --version still
// answer, whatever else the command line holds.
TEST(CommandLine, HelpAndVersionNeedNothing) {
    TempDir dir;
    RunOptions bare;
    // A short PATH, a printers root that does not exist and no program directory from the
    // environment. The commands are written out without Qvprint() because its --build would give
    // the script a tree to find things in.
    bare.env = {{"PATH", "/usr/bin:/bin"},
                {"QVPRINT_ROOT", dir.File("none")},
                {"QVPRINT_BINDIR", std::nullopt}};
    const std::string version = std::string("qvprint ") + QV_E2E_VERSION + "\n";
    ProgramResult r = RunProgram({"bash", kQvprint, "--version"}, bare);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, version);
    r = RunProgram({"bash", kQvprint, "--bindir", dir.File("nothing"), "--version"}, bare);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, version);
    // The unknown model comes before --help, so the script must not stop at the first argument it
    // cannot use.
    r = RunProgram({"bash", kQvprint, "-m", "nosuchmodel", "--help"}, bare);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Usage: qvprint [options] [FILE]\n")) << r.out;
    // The same command without them needs the driver: it says what is missing.
    r = RunProgram(
        {"bash", kQvprint, "--bindir", dir.File("nothing"), "-O", dir.File("j"), kTestPage}, bare);
    // Status 1 for a program that is not there, as opposed to the 2 that a wrong command line
    // gets.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("qvoptions was not found"), std::string::npos) << r.err;
}

// A printers root of its own: a copy of the build tree's model whose stored settings differ.
TEST(Qvprint, ListsEverySettingWithTheModelsValuesAndTheStoredOneMarked) {
    OtherRoot other;
    ProgramResult r = RunProgram(
        {"bash", kQvprint, "--root", other.root(), "--bindir", kBuildDir + "/bin", "--list"});
    ASSERT_EQ(r.status, 0) << r.err;
    // An asterisk marks the stored choice, and ranges name the stored number. OtherRoot accounts
    // for *Letter, "stored: 2" and *ON, so a listing taken from the build's settings would fail.
    // Texts that start with two spaces and end in a newline pin down a whole line. The others are
    // fragments of long lines.
    for (const char* line : {
             "  -o MediaType=*Plain|Thin|Thick|Thicker|BOND|Recycled|Env|EnvThin|EnvThick|"
             "PostCard|Label|Glossy|PlainHagakiCom|PlainHagakiAddr\n",
             "  -o InputSlot=*AutoSelect|Tray1|Tray2|MPTray|Manual\n",
             "|A4|QvA4_B|*Letter|QvLetter_B|",
             "  -o Copies=1..999 (stored: 2)\n",
             "  -o Brightness=-20..20 (stored: 0)\n",
             "  -o QVDuplex=*None|DuplexTumble|DuplexNoTumble\n",
             "  -o QVSkipBlank=OFF|*ON\n",
             "  -o sides=*one-sided|two-sided-long-edge|two-sided-short-edge\n",
             "  -o print-quality=3|*4|5\n",
             "  -o media-source=*auto|tray-1|tray-2|by-pass-tray|manual",
             "  -o media-type=*stationery|stationery-lightweight|",
             "|quorvel-recycled|envelope|envelope-lightweight|envelope-heavyweight|",
             "  -o quorvel-toner-save-mode=*off|on\n",
             "  -o quorvel-brightness=-20..20 (stored: 0)\n",
             "  -o collate=",
         }) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin:\n" << r.out;
    }
    // The listing must not offer what -o would turn down: Inkjet and Language are among the
    // refused arguments in kRefusals as well.
    for (const char* refused : {"Inkjet", "Tray3", " -md", " -copies", "Language"}) {
        EXPECT_EQ(r.out.find(refused), std::string::npos) << refused;
    }
}

// Everything comes from the given root: its stored settings and its paper files.
TEST(Qvprint, PrintsFromAnotherRoot) {
    ASSERT_FALSE(Ghostscript().empty()) << "Ghostscript (gs) is required";
    OtherRoot other;
    TempDir dir;
    ProgramResult r =
        RunProgram({"bash", kQvprint, "--root", other.root(), "--bindir", kBuildDir + "/bin", "-t",
                    kTitle, "-O", dir.File("job"), kTestPage});
    ASSERT_EQ(r.status, 0) << r.err;
    JobParts parts;
    std::string problem;
    ASSERT_TRUE(SplitJob(ReadFile(dir.File("job")), FooterWithTitle(kTitle), &parts, &problem))
        << problem;
    // No paper is given on the command line, so LETTER can only come from the stored settings of
    // the other root.
    EXPECT_NE(parts.header.find("@PJL SET PAPER=LETTER\n"), std::string::npos) << parts.header;
    std::vector<PwgPageHeader> headers;
    std::vector<Page> pages;
    ASSERT_TRUE(DecodePwg(parts.raster, &headers, &pages, &problem)) << problem;
    ASSERT_EQ(headers.size(), 4u) << "two uncollated copies of two pages";
    // Letter is 8.5 inches wide, and 8.5 * 300 is 2550.
    EXPECT_EQ(headers[0].width, 2550u);
}

// The job reaches a printer through CUPS's socket backend, byte for byte as -O writes it.
TEST(Qvprint, SendsTheJobToANetworkPrinter) {
    ASSERT_FALSE(Ghostscript().empty()) << "Ghostscript (gs) is required";
    TempDir dir;
    // The reference job. It gets the same title as the one sent to the printer, and neither run
    // names an owner, so both take it from the same environment.
    ProgramResult r = RunProgram(Qvprint({"-t", kTitle, "-O", dir.File("file.job"), kTestPage}));
    ASSERT_EQ(r.status, 0) << r.err;
    LocalPrinter printer;
    ASSERT_NE(printer.port(), 0);
    r = RunProgram(Qvprint({"-t", kTitle, "--device", printer.uri(), kTestPage}));
    ASSERT_EQ(r.status, 0) << r.err;
    // With a device as the destination, nothing of the job may leak to standard output.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(printer.Received(), ReadFile(dir.File("file.job")));
}

// Standard output gets the job as it is made: its first bytes are there while the renderer still
// holds back the second page. The renderer is a stand-in that waits for the test at a FIFO, so
// nothing here depends on how fast anything runs; the bounds only end a test that would hang.
TEST(Qvprint, StreamsTheJobWhileTheDocumentIsStillRendered) {
    TempDir dir;
    const std::string gate = dir.File("gate");
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);
    const std::string renderer = dir.WriteFile("gs", R"(#!/bin/bash
for arg; do
    case $arg in -g*) size=${arg#-g} ;; esac
done
width=${size%x*} height=${size#*x}
page() {
    printf 'P6\n%s %s\n255\n' "$width" "$height"
    head -c $((width * height * 3)) /dev/zero | tr '\0' '\200'
}
page
read -r _ <"$QV_TEST_GATE"
page
)");
    ASSERT_EQ(chmod(renderer.c_str(), 0755), 0);
    int job[2];
    // Close-on-exec keeps the pipe's descriptors themselves out of the started programs, which get
    // the write end only as standard output. A stray copy of the write end would keep the final
    // read loop from seeing the end of the data.
    ASSERT_EQ(pipe2(job, O_CLOEXEC), 0);
    qvtest::UniqueFd reader(job[0]);
    RunOptions options;
    options.stdoutFd = job[1];
    options.stderrPath = dir.File("err");
    options.env = {{"QVPRINT_GS", renderer}, {"QV_TEST_GATE", gate}};
    // Started without waiting, unlike RunProgram, since the test has to act while the command is
    // running.
    qvtest::ChildProcess qvprint(Qvprint({"-t", kTitle, kTestPage}), options);
    // The test's own write end must go, or read would not return 0 after qvprint has ended and the
    // loop below would hang.
    close(job[1]);

    pollfd first{reader.get(), POLLIN, 0};
    // Waits up to two minutes for data. poll also answers 1 when the other end is closed, so the
    // next check makes sure that the command is still running: with WNOHANG, waitpid returns 0 for
    // a living child.
    EXPECT_EQ(poll(&first, 1, 120000), 1) << "no byte of the job before its last page";
    EXPECT_EQ(waitpid(qvprint.pid(), nullptr, WNOHANG), 0) << "qvprint ended before the last page";

    // The second page: the gate opens once the renderer waits at it.
    int opened = -1;
    for (int tries = 0; tries < 1200 && opened < 0; ++tries) {
        // Opening a FIFO for writing with O_NONBLOCK fails as long as nobody has it open for
        // reading, so success shows that the renderer has arrived at the gate. 1200 tries, 100 ms
        // apart, give it about two minutes. Nothing drains the job's pipe in the meantime, so the
        // output for the first page has to fit into the pipe's buffer.
        opened = open(gate.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (opened < 0) {
            usleep(100000);
        }
    }
    ASSERT_GE(opened, 0) << "the renderer never came to its second page";
    // The newline completes the line that the shell's read is waiting for.
    EXPECT_EQ(write(opened, "go\n", 3), 3);
    close(opened);
    std::string bytes;
    char buffer[65536];
    ssize_t got;
    // Ends when the last write end is closed. The pipe is emptied before Wait() because a command
    // blocked on a full pipe would not exit.
    while ((got = read(reader.get(), buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    const ProgramResult r = qvprint.Wait();
    EXPECT_EQ(r.status, 0) << ReadFile(dir.File("err"));
    JobParts parts;
    std::string problem;
    ASSERT_TRUE(SplitJob(bytes, FooterWithTitle(kTitle), &parts, &problem)) << problem;
    std::vector<PwgPageHeader> headers;
    std::vector<Page> pages;
    ASSERT_TRUE(DecodePwg(parts.raster, &headers, &pages, &problem)) << problem;
    EXPECT_EQ(pages.size(), 2u);
}

// A PDF rendered by two Ghostscripts (odd and even pages) makes the job one Ghostscript makes.
TEST(Qvprint, MakesTheSameJobWithThePagesRenderedInTwoGroups) {
    ASSERT_FALSE(Ghostscript().empty()) << "Ghostscript (gs) is required";
    TempDir dir;
    const std::string pdf = dir.File("multipage.pdf");
    // The sample document is PostScript, so Ghostscript first turns it into the PDF whose pages
    // can be divided.
    ProgramResult made = RunProgram({Ghostscript(), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                     "-sDEVICE=pdfwrite", "-o", pdf, WriteMultiPageDocument(dir)});
    ASSERT_EQ(made.status, 0) << made.err;
    std::vector<std::string> jobs;
    // One group is the reference, two groups are the split rendering. All else, title and owner
    // included, stays the same, so a difference can only come from how the pages are put together.
    for (const char* groups : {"1", "2"}) {
        RunOptions options;
        options.env = {{"QV_PAGE_GROUPS", groups}, {"PASSWORD", std::nullopt}};
        const std::string out = dir.File(std::string("groups-") + groups + ".job");
        ProgramResult r =
            RunProgram(Qvprint({"-t", kTitle, "-u", kOwner, "-O", out, pdf}), options);
        ASSERT_EQ(r.status, 0) << r.err;
        jobs.push_back(ReadFile(out));
    }
    // Two empty files would be equal too.
    ASSERT_FALSE(jobs[0].empty());
    EXPECT_EQ(jobs[1], jobs[0]);
}

// A group of the split rendering that fails ends the job as one Ghostscript that fails.
TEST(Qvprint, AFailingGroupFailsTheJobAsOneGhostscriptDoes) {
    TempDir dir;
    // Writes five pages of 4 x 4 pixels, 48 bytes each, filled with the page's number: page 3 is
    // 48 bytes of octal 003. With -sPageList=odd or even it takes only those pages. It exits with
    // 1 on reaching the page in QV_TEST_FAIL_AT, so in a split run only the group that owns this
    // page fails.
    const std::string renderer = dir.WriteFile("gs", R"sh(#!/bin/bash
list=all
for arg; do
    case $arg in -sPageList=*) list=${arg#-sPageList=} ;; esac
done
for n in 1 2 3 4 5; do
    case $list in
        odd) ((n % 2 == 1)) || continue ;;
        even) ((n % 2 == 0)) || continue ;;
    esac
    if ((n == QV_TEST_FAIL_AT)); then
        exit 1
    fi
    printf 'P6\n4 4\n255\n'
    head -c 48 /dev/zero | tr '\0' "\\$(printf %03o "$n")"
done
)sh");
    ASSERT_EQ(chmod(renderer.c_str(), 0755), 0);
    const std::string document = dir.WriteFile("doc.pdf", "%PDF-1.7\n");
    // One failing page for each group. At 3 the odd group stops after page 1 while the even one
    // finishes; at 4 the even group stops after page 2 and the odd one finishes. A single renderer
    // stops after 2 or 3 pages.
    for (const char* failAt : {"3", "4"}) {
        std::vector<ProgramResult> results;
        for (const char* groups : {"1", "2"}) {
            RunOptions options;
            options.env = {
                {"QVPRINT_GS", renderer}, {"QV_TEST_FAIL_AT", failAt}, {"QV_PAGE_GROUPS", groups}};
            results.push_back(RunProgram(Qvprint({"-O", dir.File("out.job"), document}), options));
        }
        EXPECT_EQ(results[0].status, 1) << results[0].err;
        EXPECT_EQ(results[1].status, results[0].status) << "fail at " << failAt;
        EXPECT_NE(results[0].err.find("qvprint: Ghostscript could not render doc.pdf (status 1)"),
                  std::string::npos)
            << results[0].err;
        // The complete error output must be equal, so a second message from the other group would
        // be noticed.
        EXPECT_EQ(results[1].err, results[0].err);
    }
}

TEST(Qvprint, SaysWhenTheNetworkPrinterDoesNotAnswer) {
    ASSERT_FALSE(Ghostscript().empty()) << "Ghostscript (gs) is required";
    int port = 0;
    {
        LocalPrinter closed;  // a port that was free a moment ago and has no listener now
        port = closed.port();
    }
    // contimeout limits, in seconds, how long the CUPS socket backend tries to connect. Without a
    // short limit it would go on trying a refused connection, and the test with it.
    ProgramResult r = RunProgram(Qvprint(
        {"--device", "socket://127.0.0.1:" + std::to_string(port) + "/?contimeout=1", kTestPage}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("could not send the job to socket://127.0.0.1:"), std::string::npos)
        << r.err;
}

// -d hands the job to a CUPS queue as raw data; the queue's device gets it unchanged.
TEST(Qvprint, QueuesTheJobOnACupsQueue) {
    ASSERT_FALSE(Ghostscript().empty()) << "Ghostscript (gs) is required";
    TempDir dir;
    ProgramResult r = RunProgram(Qvprint({"-t", kTitle, "-O", dir.File("file.job"), kTestPage}));
    ASSERT_EQ(r.status, 0) << r.err;
    qvtest::PrivateCupsd cupsd(dir.File("cupsd"));
    std::string problem;
    ASSERT_TRUE(cupsd.Start(&problem)) << problem;
    // The printer has to exist before the queue, because its address becomes the device of the
    // queue.
    LocalPrinter printer;
    ASSERT_TRUE(cupsd.AddRawQueue("quorvel", printer.uri(), &problem)) << problem;
    RunOptions options;
    // CUPS_SERVER points the CUPS client programs at the private server, so no job goes to the
    // queues of the machine running the test.
    options.env = {{"CUPS_SERVER", cupsd.server()}};
    r = RunProgram(Qvprint({"-t", kTitle, "-d", "quorvel", kTestPage}), options);
    ASSERT_EQ(r.status, 0) << r.err;
    // The line lp prints for an accepted job. The number after the dash is left open.
    EXPECT_TRUE(r.out.starts_with("request id is quorvel-")) << r.out;
    EXPECT_EQ(printer.Received(), ReadFile(dir.File("file.job")));

    r = RunProgram(Qvprint({"-d", "nosuchqueue", kTestPage}), options);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("lp could not queue the job on nosuchqueue"), std::string::npos) << r.err;
}

// cmake --install with DESTDIR lays out the documented tree, and the staged tree prints.
TEST(InstallTree, StagedInstallHasTheLayoutAndPrints) {
    ASSERT_FALSE(Ghostscript().empty()) << "Ghostscript (gs) is required";
    TempDir dir;
    std::string stage = dir.File("stage");
    RunOptions options;
    // DESTDIR goes in front of every absolute install path, so nothing is written outside the
    // test's directory. The printers root has its own configured path and is looked up below the
    // stage without the /usr/local prefix.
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
         {inf + "/rasterfilter", bin + "/qvprintconf_pw5100", bin + "/qvprint", bin + "/qvoptions",
          bin + "/qvrunjob", bin + "/qvjobinfo"}) {
        EXPECT_EQ(access(program.c_str(), X_OK), 0) << program;
    }
    // The factory defaults beside the live settings, for the package's maintainer scripts.
    EXPECT_EQ(ReadFile(inf + "/qvpw5100rc.default"), ReadFile(kModelData + "/qvpw5100rc"));
    // The manual pages are installed compressed.
    for (const char* page : {"man1/qvprint.1", "man1/qvjobinfo.1", "man8/qvprintconf.8",
                             "man8/rasterfilter.8", "man8/qvprintconf_pw5100.8"}) {
        std::string installed = stage + "/usr/local/share/man/" + page + ".gz";
        std::string name = fs::path(page).filename().string();
        // The manual page named after the model has no source of its own: it must equal
        // qvprintconf.8.
        if (name == "qvprintconf_pw5100.8") {
            name = "qvprintconf.8";
        }
        std::string source = kSourceDir + "/man/" + name;
        r = RunProgram({"gzip", "-dc", installed});
        EXPECT_EQ(r.status, 0) << page << r.err;
        EXPECT_EQ(r.out, ReadFile(source)) << page;
        // The comparison above would also hold for an empty page and an empty source.
        EXPECT_FALSE(ReadFile(source).empty()) << page;
    }
    // The newlines on both sides make this a match of a whole line. The default root written into
    // the script is the final path, without the stage in front.
    EXPECT_NE(ReadFile(bin + "/qvprint")
                  .find(std::string("\nQVPRINT_DEFAULT_ROOT=") + QV_E2E_PRINTERS_ROOT + "\n"),
              std::string::npos);

    RunOptions print;
    print.env = {{"PASSWORD", std::nullopt}};
    // That is why --root is needed to print from the stage. Neither --build nor --bindir is given,
    // so the installed script has to find its programs without help.
    r = RunProgram({"bash", bin + "/qvprint", "--root", stage + QV_E2E_PRINTERS_ROOT, "-t", kTitle,
                    "-u", kOwner, "-O", dir.File("staged.job"), kTestPage},
                   print);
    ASSERT_EQ(r.status, 0) << r.err;
    // The stored paper is A4: 210 x 297 mm at 300 dpi is 2480 x 3508 pixels. No overrides were
    // given, so the extra settings are empty.
    EXPECT_EQ(ReadFile(dir.File("staged.job")), DirectJob(dir, kTestPage, "", 2480, 3508));
}

}  // namespace
}  // namespace e2e
