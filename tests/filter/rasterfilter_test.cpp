// The built rasterfilter, run as the spooler runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/filter/process_runner.h"
#include "tests/support/descriptors.h"
#include "tests/support/files.h"
#include "tests/support/ppm_page.h"
#include "tests/support/settings_file.h"
#include "tests/support/temp_dir.h"

namespace {

using filtertest::FilterProcess;
using filtertest::RunFilter;
using filtertest::TermAction;
using qvtest::PpmHeader;
using qvtest::PpmPage;
using qvtest::ProgramResult;
using qvtest::TempDir;
using qvtest::WriteFile;

// The escape sequence that leaves a printer language (Universal Exit Language), 9 bytes long. A
// job opens with one, right before "@PJL", and its footer is two in a row, 18 bytes.
const std::string kUel = "\x1b%-12345X";
// Zero bytes that the termination tests expect between the last printed data and the footer. In a
// job that reaches its end the footer follows the last page directly. The count is given to the
// constructor because a literal would stop at its first zero byte.
const std::string kPadding(5768, '\0');
// Distance from the first byte of "PwgRaster" to the first byte of the page body. Split and Bodies
// both step by it.
constexpr std::size_t kPageHeaderSize = 1796;
// Expected on standard error when a job runs to its end, even an incomplete one. It is absent
// after a termination request and after a lost connection.
constexpr char kReady[] = "INFO: The printer is ready to print.\n";
// Both messages are char arrays, so a test that joins them turns the first into a std::string; two
// arrays cannot be added.
constexpr char kPrintPhase[] = "Error: error occurred at print phase !!\n";

// A model folder in a scratch directory: settings file, paper information file with
// ImagingArea and PaperDimension beside it, and a folder for spool files.
class RasterFilterTest : public testing::Test {
  protected:
    // The paths are set first because Settings() writes to rc_. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override {
        rc_ = dir_.File("qv5100rc");
        info_ = dir_.File("qv5100paperinfij2");
        spool_ = dir_.File("spool");
        ASSERT_EQ(mkdir(spool_.c_str(), 0700), 0);
        // The numbers are width and height in pixels. A4 is kept at 2 x 2 so that a page is just 2
        // * 2 * 3 = 12 bytes of input and its printed body can be written out by hand.
        WriteFile(info_, "PaperInfo v2 300dpi rgb\nA4: 2 2\nLetter: 3 2\n");
        WriteFile(dir_.File("qv5100ImagingArea"),
                  "A4:\t1\t2\t3\t4\nLetter:\t1\t2\t3\t4\nA5:\t1\t2\t3\t4\n");
        WriteFile(dir_.File("qv5100PaperDimension"), "A4:\t595\t842\n");
        Settings("PageSize=A4\n");
    }
    // SetUp calls this with plain A4. A test that needs other settings calls it again before it
    // starts the program, which reads the file at that path.
    void Settings(const std::string& lines) {
        WriteFile(rc_, qvtest::SettingsFile("QV5100", lines));
    }
    // Names no input file, so the program reads standard input. A test appends a path to make it
    // read a file instead.
    std::vector<std::string> Arguments() const {
        return {RASTERFILTER_PATH, "-pi", info_, "-rc", rc_};
    }
    // TMPDIR must stay the first entry: the test with an unusable folder overwrites env[0].
    std::vector<std::string> Environment() const {
        std::vector<std::string> env = {"TMPDIR=" + spool_};
        // The child gets exactly this environment and inherits nothing, so sanitizer options set
        // for the test run have to be handed on by name. Unset ones are left out.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) {
                env.push_back(std::string(name) + "=" + value);
            }
        }
        return env;
    }
    ProgramResult Run(const std::string& input) {
        return RunFilter(Arguments(), Environment(), input);
    }
    // Looks at the spool folder, not at dir_, which holds the settings and paper files throughout
    // the test.
    bool TempDirIsEmpty() const { return std::filesystem::is_empty(spool_); }

    TempDir dir_;
    std::string rc_;
    std::string info_;
    std::string spool_;
};

// The bytes after "RaS2", cut into prints: a page header and, for a page of 2 x 2 pixels of
// one colour, the one record that stands for both lines.
struct Stream {
    // Everything up to and including "RaS2".
    std::string header;
    std::vector<std::string> pages;  // header + body of each print
    // Whatever follows the last page. Stray bytes after a page land here, so comparing it with two
    // kUel also proves that nothing else was written.
    std::string footer;
};

// Works only when each page body has the same known size, which is 5 for a solid 2 x 2 page;
// Bodies() handles pages of differing sizes. Without "RaS2" the result is empty, so the callers'
// page counts fail.
Stream Split(const std::string& out, std::size_t bodySize) {
    Stream stream;
    const std::size_t sync = out.find("RaS2");
    if (sync == std::string::npos) {
        return stream;
    }
    stream.header = out.substr(0, sync + 4);
    std::size_t at = sync + 4;
    // With at equal to the length of out, compare sees an empty piece and the loop ends. A page
    // cut short would push at beyond the end, where compare throws and the test fails.
    while (out.compare(at, 9, "PwgRaster") == 0) {
        stream.pages.push_back(out.substr(at, kPageHeaderSize + bodySize));
        at += kPageHeaderSize + bodySize;
    }
    stream.footer = out.substr(at);
    return stream;
}

// The body of a 2 x 2 page whose three colour bytes are all the given value. Both counts are
// stored less one: the first 1 means the line occurs twice, the second that the pixel does. With
// 0x11 the body is 01 01 11 11 11.
std::string SolidBody(char value) {
    return std::string("\x01\x01", 2) + std::string(3, value);
}

// Cases are built when the tests are registered, before a fixture has made its scratch folder.
// Hence the placeholders, which the test body swaps for real paths.
struct CommandLineCase {
    // Also becomes part of the test's name, so it must be unique and made of characters GoogleTest
    // accepts there.
    const char* name;
    std::vector<std::string> arguments;  // after the program; "@info", "@rc", "@in" are replaced
    int status;
    std::string message;  // "@in2" stands for the path of the second input file
};

// Names the case in test listings.
void PrintTo(const CommandLineCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandLineTest : public RasterFilterTest,
                        public testing::WithParamInterface<CommandLineCase> {};

// Both input files hold a sound page, so a failure can come only from the arguments or from the
// file named in the case. Standard output must stay empty: errors are found before the job's
// header goes out.
TEST_P(CommandLineTest, BadCommandLinesEndTheRun) {
    const CommandLineCase& c = GetParam();
    const std::string in = dir_.File("in.ppm");
    const std::string in2 = dir_.File("in2.ppm");
    WriteFile(in, PpmPage(2, 2, 1, 2, 3));
    WriteFile(in2, PpmPage(2, 2, 1, 2, 3));
    std::vector<std::string> arguments = {RASTERFILTER_PATH};
    for (const std::string& argument : c.arguments) {
        // Compares whole arguments, so "@in" does not match "@in2". Anything else is passed on
        // unchanged.
        arguments.push_back(argument == "@info"  ? info_
                            : argument == "@rc"  ? rc_
                            : argument == "@in"  ? in
                            : argument == "@in2" ? in2
                                                 : argument);
    }
    std::string message = c.message;
    // Replaces the first occurrence only, which is enough for these messages; 4 is the length of
    // "@in2".
    if (const std::size_t at = message.find("@in2"); at != std::string::npos) {
        message.replace(at, 4, in2);
    }
    const ProgramResult result = RunFilter(arguments, Environment(), "");
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, message);
    EXPECT_EQ(result.out, "");
}

// Status 2 stands for a wrong command line, 1 for a file that cannot be opened. In TwoInputs the
// input between the options is accepted, and the message names the second one.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    testing::Values(
        CommandLineCase{"None", {}, 2, "Error: invalid option !!\n"},
        CommandLineCase{"NoSettingsFile", {"-pi", "@info"}, 2, "Error: invalid option !!\n"},
        CommandLineCase{"NoPaperFile", {"-rc", "@rc"}, 2, "Error: invalid option !!\n"},
        CommandLineCase{"PaperOptionLast", {"-rc", "@rc", "-pi"}, 2, "Error: invalid option !!\n"},
        CommandLineCase{"TwoInputs",
                        {"-pi", "@info", "@in", "-rc", "@rc", "@in2"},
                        2,
                        "Error: @in2 :invalid option !!\n"},
        CommandLineCase{"MissingInput",
                        {"-pi", "@info", "-rc", "@rc", "/nonexistent/in.ppm"},
                        1,
                        "Error: /nonexistent/in.ppm :cannot open file !!\n"},
        // Only a regular file holds settings: a folder reads as nothing, /dev/zero never ends.
        CommandLineCase{"FolderAsSettingsFile",
                        {"-pi", "@info", "-rc", "/", "@in"},
                        1,
                        "Error: / :cannot open file !!\n"},
        CommandLineCase{"DeviceAsSettingsFile",
                        {"-pi", "@info", "-rc", "/dev/zero", "@in"},
                        1,
                        "Error: /dev/zero :cannot open file !!\n"}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

// Each kind of failure has its own exit status, and none lets a byte reach standard output.
TEST_F(RasterFilterTest, SettingsAndPaperFileFailuresGiveTheirCodes) {
    struct FileCase {
        const char* name;
        std::string settings;   // the settings file, or "" for none
        std::string paperInfo;  // the paper information file, or "" for none
        int status;
        std::string message;
    };
    const std::string sound = qvtest::SettingsFile("QV5100", "PageSize=A4\n");
    // Read before the loop, which deletes the file SetUp wrote; most cases write this text back.
    const std::string info = qvtest::ReadFile(info_);
    const std::vector<FileCase> cases = {
        {"NoSettingsFile", "", info, 1, "Error: " + rc_ + " :cannot open file !!\n"},
        {"BadSettingsFile", "PageSize=A4\n", info, 5,
         "Error: invalid printer name at rc-file !!\n"},
        {"NoPaperFile", sound, "", 1, "Error: " + info_ + " :cannot open file !!\n"},
        {"BadPaperFile", qvtest::SettingsFile("QV5100", "PageSize=A5\n"), info + "A5: x 1\n", 6,
         "Error: A5 :invalid format found in paperinf !!\n"},
        {"PaperNotListed", qvtest::SettingsFile("QV5100", "PageSize=Legal\n"), info, 7,
         "Error: Legal: paper info not found in paperinf !!\n"},
    };
    for (const FileCase& c : cases) {
        // Each case starts with neither file, so an empty string leaves that file missing. The
        // result of unlink is not checked because the previous case may not have written one.
        unlink(rc_.c_str());
        unlink(info_.c_str());
        if (!c.settings.empty()) {
            WriteFile(rc_, c.settings);
        }
        if (!c.paperInfo.empty()) {
            WriteFile(info_, c.paperInfo);
        }
        const ProgramResult result = Run(PpmPage(2, 2, 1, 2, 3));
        ASSERT_TRUE(result.exited) << c.name;
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.err, c.message) << c.name;
        EXPECT_EQ(result.out, "") << c.name;
    }
}

// The first entry has three numbers where the sound one has four, the second has one where the
// sound one has two. Nothing appears on standard error, so the exit status is the only sign of
// what went wrong.
TEST_F(RasterFilterTest, BadImagingAreaAndPaperDimensionEntriesGiveThirteenAndFourteen) {
    WriteFile(dir_.File("qv5100ImagingArea"), "A4:\t1\t2\t3\n");
    ProgramResult result = Run(PpmPage(2, 2, 1, 2, 3));
    EXPECT_EQ(result.status, 13);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");

    // The imaging area must be sound again, or the run would end with 13 before showing the result
    // for the paper dimension.
    WriteFile(dir_.File("qv5100ImagingArea"), "A4:\t1\t2\t3\t4\n");
    WriteFile(dir_.File("qv5100PaperDimension"), "A4:\t595\n");
    result = Run(PpmPage(2, 2, 1, 2, 3));
    EXPECT_EQ(result.status, 14);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
}

// The job's header is not written before a page is found: without input, standard output stays
// empty.
TEST_F(RasterFilterTest, EmptyInputFindsNoPagesAndWritesNothing) {
    const ProgramResult result = Run("");
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "ERROR: No pages found!\n");
    EXPECT_EQ(result.out, "");
}

// Differs from empty input by the extra print phase message. The status is still 1; a bad header
// after a printed page gives 10.
TEST_F(RasterFilterTest, MalformedFirstHeaderFindsNoPages) {
    const ProgramResult result = Run("P3 2 2 255\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string(kPrintPhase) + "ERROR: No pages found!\n");
    EXPECT_EQ(result.out, "");
}

// Two pages with three copies give six prints: 0 to 2 show the first page (0x11), 3 to 5 the
// second (0x22).
TEST_F(RasterFilterTest, UncollatedCopiesComeInPageOrder) {
    Settings("PageSize=A4\nCopies=3\nCollate=OFF\n");
    const ProgramResult result =
        Run(PpmPage(2, 2, 0x11, 0x11, 0x11) + PpmPage(2, 2, 0x22, 0x22, 0x22));
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, kReady);
    const Stream stream = Split(result.out, 5);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // header begins with this text.
    EXPECT_EQ(stream.header.rfind(kUel + "@PJL \n", 0), 0u);
    ASSERT_EQ(stream.pages.size(), 6u);
    for (std::size_t i = 0; i < stream.pages.size(); ++i) {
        EXPECT_EQ(stream.pages[i].substr(kPageHeaderSize), SolidBody(i < 3 ? 0x11 : 0x22))
            << "print " << i + 1;
    }
    EXPECT_EQ(stream.footer, kUel + kUel);
    EXPECT_TRUE(TempDirIsEmpty());
}

// With Collate=ON the stream does not repeat pages: two pages and Copies=3 give two prints, not
// six.
TEST_F(RasterFilterTest, CollatedCopiesPrintEachPageOnce) {
    Settings("PageSize=A4\nCopies=3\nCollate=ON\n");
    const ProgramResult result =
        Run(PpmPage(2, 2, 0x11, 0x11, 0x11) + PpmPage(2, 2, 0x22, 0x22, 0x22));
    EXPECT_EQ(result.status, 0);
    const Stream stream = Split(result.out, 5);
    ASSERT_EQ(stream.pages.size(), 2u);
    EXPECT_EQ(stream.pages[0].substr(kPageHeaderSize), SolidBody(0x11));
    EXPECT_EQ(stream.pages[1].substr(kPageHeaderSize), SolidBody(0x22));
}

// Standard input is empty here, so the 0x33 page can only come from the file.
TEST_F(RasterFilterTest, InputFileIsReadInsteadOfStandardInput) {
    const std::string in = dir_.File("in.ppm");
    WriteFile(in, PpmPage(2, 2, 0x33, 0x33, 0x33));
    std::vector<std::string> arguments = Arguments();
    arguments.push_back(in);
    const ProgramResult result = RunFilter(arguments, Environment(), "");
    EXPECT_EQ(result.status, 0);
    const Stream stream = Split(result.out, 5);
    ASSERT_EQ(stream.pages.size(), 1u);
    EXPECT_EQ(stream.pages[0].substr(kPageHeaderSize), SolidBody(0x33));
}

// TMPDIR names a plain file. No file can be created beneath it, even by root, whom folder
// permissions would not stop. Of the four prints asked for, one goes out.
TEST_F(RasterFilterTest, UnwritableTmpdirPrintsTheFirstPageOnce) {
    Settings("PageSize=A4\nCopies=2\nCollate=OFF\n");
    const std::string notAFolder = dir_.File("plain");
    WriteFile(notAFolder, "");
    std::vector<std::string> env = Environment();
    env[0] = "TMPDIR=" + notAFolder;
    const ProgramResult result = RunFilter(
        Arguments(), env, PpmPage(2, 2, 0x11, 0x11, 0x11) + PpmPage(2, 2, 0x22, 0x22, 0x22));
    // Copies are missing: the spooler must not report a complete job.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string("ERROR: Unable to create a temporay file\n") + kReady);
    const Stream stream = Split(result.out, 5);
    ASSERT_EQ(stream.pages.size(), 1u);
    EXPECT_EQ(stream.pages[0].substr(kPageHeaderSize), SolidBody(0x11));
    EXPECT_EQ(stream.footer, kUel + kUel);
}

// The page bodies of the job, from each page header to the next (or to the footer).
std::vector<std::string> Bodies(const std::string& out, std::size_t footerSize) {
    // Cuts at each page header instead of at a fixed size, so pages may differ in length. The text
    // "PwgRaster" must therefore not occur in the pixel data.
    std::vector<std::string> bodies;
    std::size_t at = out.find("PwgRaster");
    while (at != std::string::npos) {
        // Starts one byte further on; from at itself the search would find the same header again
        // and never advance.
        const std::size_t next = out.find("PwgRaster", at + 1);
        // The last page has no header after it, so its end is counted back from the end of the
        // output. footerSize must be exact, or footer bytes would join the body.
        const std::size_t end = next != std::string::npos ? next : out.size() - footerSize;
        bodies.push_back(out.substr(at + kPageHeaderSize, end - at - kPageHeaderSize));
        at = next;
    }
    return bodies;
}

TEST_F(RasterFilterTest, ShortLastPageIsFilledWithWhite) {
    // No toner for data that never came: the missing line is white.
    const std::string white = std::string("\x00\x01\xFF\xFF\xFF", 5);
    // A line of its own (0 repeats) with one run of two pixels. The explicit length is needed
    // because the first byte is zero: without it the string would be empty.
    const std::string halfGrey = std::string("\x00\x01\x80\x80\x80", 5);
    struct ShortCase {
        const char* name;
        std::string settings;
        std::vector<std::string> bodies;
    };
    const std::vector<ShortCase> cases = {
        {"one print", "PageSize=A4\n", {SolidBody(0x11), halfGrey + white}},
        // The spool file holds the white fill too, for every later copy.
        {"uncollated copies",
         "PageSize=A4\nCopies=2\nCollate=OFF\n",
         {SolidBody(0x11), SolidBody(0x11), halfGrey + white, halfGrey + white}},
    };
    for (const ShortCase& c : cases) {
        Settings(c.settings);
        // The second page announces 12 bytes but brings 6, one line of two, and then the input
        // ends. That still counts as a complete job with status 0, whereas a page with no pixels
        // at all ends with 1.
        const ProgramResult result =
            Run(PpmPage(2, 2, 0x11, 0x11, 0x11) + PpmHeader(2, 2) + std::string(6, '\x80'));
        EXPECT_EQ(result.status, 0) << c.name;
        EXPECT_EQ(result.err, kReady) << c.name;
        EXPECT_EQ(Bodies(result.out, 2 * kUel.size()), c.bodies) << c.name;
        EXPECT_EQ(result.out.substr(result.out.size() - 2 * kUel.size()), kUel + kUel) << c.name;
        EXPECT_TRUE(TempDirIsEmpty()) << c.name;
    }
}

TEST_F(RasterFilterTest, PageHeaderOfAnotherSizeIsMalformed) {
    // The paper file says 2 x 2 pixels of 8 bits; a page that says otherwise would be read out
    // of step with the stream.
    for (const std::string& header : {std::string("P6\n3 2\n255\n"), std::string("P6\n2 1\n255\n"),
                                      std::string("P6\n2 2\n65535\n")}) {
        // As the first header, each of these ends the run before anything is written. The 12 bytes
        // are as much as a sound page would bring, so the input is not simply too short.
        ProgramResult result = Run(header + std::string(12, '\x11'));
        EXPECT_EQ(result.status, 1) << header;
        EXPECT_EQ(result.err, std::string(kPrintPhase) + "ERROR: No pages found!\n") << header;
        EXPECT_EQ(result.out, "") << header;

        // The same header after a good page: that page stays printed, the footer still follows,
        // and the status is 10 instead of 1.
        result = Run(PpmPage(2, 2, 0x11, 0x11, 0x11) + header + std::string(12, '\x22'));
        EXPECT_EQ(result.status, 10) << header;
        EXPECT_EQ(result.err, std::string(kPrintPhase) + kReady) << header;
        EXPECT_EQ(Bodies(result.out, 2 * kUel.size()), std::vector<std::string>{SolidBody(0x11)})
            << header;
    }
}

// Words in place of width, height and maximum do not count as a mismatch, and the 12 bytes are
// read as the 2 x 2 page of the paper file. Only numbers that disagree are refused, as the test
// above shows.
TEST_F(RasterFilterTest, HeaderTokensThatAreNotNumbersAreAccepted) {
    const ProgramResult result = Run("P6\nwide high\nmax\n" + std::string(12, '\x33'));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, kReady);
    EXPECT_EQ(Bodies(result.out, 2 * kUel.size()), std::vector<std::string>{SolidBody(0x33)});
}

// The reading end is closed before the program starts, so its writes fail from the outset. It has
// to exit by itself with 10, not die of SIGPIPE, and must not report the printer as ready.
TEST_F(RasterFilterTest, LostConnectionEndsWithTen) {
    qvtest::Pipe connection = qvtest::MakePipe();
    connection.read.reset();
    const ProgramResult result = RunFilter(Arguments(), Environment(),
                                           PpmPage(2, 2, 0x11, 0x11, 0x11), connection.write.get());
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.status, 10);
    EXPECT_EQ(result.err, kPrintPhase);
}

TEST_F(RasterFilterTest, TerminationWhileAPageIsReadEndsTheJobCleanly) {
    qvtest::Pipe input = qvtest::MakePipe();
    FilterProcess filter(Arguments(), Environment(), input.read.get());
    // The child has its own copy by now. With the parent's copy closed, a write to the pipe fails
    // if the filter has died instead of waiting for a reader.
    input.read.reset();
    // One pixel of four. The writing end stays open until the test ends, so the filter waits for
    // more data and does not see the end of the input.
    ASSERT_TRUE(qvtest::WriteAll(input.write.get(), PpmHeader(2, 2) + "\x11\x11\x11"));
    // Without this wait the signal could arrive before the page is begun, while SIGTERM still has
    // its default action and would kill the filter.
    ASSERT_TRUE(filter.WaitUntilReading(TermAction::kCaught));
    ASSERT_EQ(kill(filter.pid(), SIGTERM), 0);
    const ProgramResult result = filter.Wait();
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The page never reached the printer: the header, the padding and the footer.
    const std::size_t sync = result.out.find("RaS2");
    ASSERT_NE(sync, std::string::npos);
    EXPECT_EQ(result.out.substr(sync + 4), kPadding + kUel + kUel);
    EXPECT_TRUE(TempDirIsEmpty());
}

TEST_F(RasterFilterTest, TerminationWhileALargePageArrivesEndsAfterAWholeRecord) {
    // A page of megabytes is printed while it arrives: what went out of it ends with a whole
    // record, and the padding and the footer follow.
    WriteFile(info_, "PaperInfo v2 300dpi rgb\nA4: 2 2\nA3: 200 3000\n");
    WriteFile(dir_.File("qv5100ImagingArea"), "A4:\t1\t2\t3\t4\nA3:\t1\t2\t3\t4\n");
    WriteFile(dir_.File("qv5100PaperDimension"), "A4:\t595\t842\nA3:\t842\t1191\n");
    Settings("PageSize=A3\n");
    // Line y is 200 pixels of grey y % 250: one record of two runs, unlike its neighbours.
    const auto record = [](unsigned y) {
        const char v = static_cast<char>(y % 250);
        // 0 repeats, then runs of 0x7F + 1 = 128 and 0x47 + 1 = 72 pixels, together 200. That
        // makes 9 bytes a line.
        return std::string{'\x00', '\x7F', v, v, v, '\x47', v, v, v};
    };
    std::string arrived = PpmHeader(200, 3000);
    // Sends 2000 of the 3000 announced lines, 600 bytes each, so the page is still incomplete when
    // the signal comes.
    for (unsigned y = 0; y < 2000; ++y) {
        arrived += std::string(600, static_cast<char>(y % 250));
    }
    qvtest::Pipe input = qvtest::MakePipe();
    FilterProcess filter(Arguments(), Environment(), input.read.get());
    input.read.reset();
    ASSERT_TRUE(qvtest::WriteAll(input.write.get(), arrived));
    ASSERT_TRUE(filter.WaitUntilReading(TermAction::kCaught));
    ASSERT_EQ(kill(filter.pid(), SIGTERM), 0);
    const ProgramResult result = filter.Wait();
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::size_t sync = result.out.find("RaS2");
    ASSERT_NE(sync, std::string::npos);
    std::size_t at = sync + 4;
    ASSERT_EQ(result.out.compare(at, 9, "PwgRaster"), 0);
    at += kPageHeaderSize;
    unsigned lines = 0;
    // Counts whole records from the top. The zeros of the padding cannot pass for one, since the
    // second byte of a record is 0x7F.
    while (lines < 3000 && result.out.compare(at, 9, record(lines)) == 0) {
        at += 9;
        ++lines;
    }
    EXPECT_GT(lines, 0u);
    // Lines that had arrived but were not yet written are dropped, so fewer come out than went in.
    EXPECT_LT(lines, 2000u);
    EXPECT_EQ(result.out.substr(at), kPadding + kUel + kUel) << lines << " lines went out";
    EXPECT_TRUE(TempDirIsEmpty());
}

// The printer gets a page's first lines while the rest of the page is still being rendered,
// not once the output buffer fills or the page ends.
TEST_F(RasterFilterTest, FirstPrintedLinesGoOutBeforeThePageEnds) {
    WriteFile(info_, "PaperInfo v2 300dpi rgb\nA4: 2 2\nA3: 200 3000\n");
    WriteFile(dir_.File("qv5100ImagingArea"), "A4:\t1\t2\t3\t4\nA3:\t1\t2\t3\t4\n");
    WriteFile(dir_.File("qv5100PaperDimension"), "A4:\t595\t842\nA3:\t842\t1191\n");
    Settings("PageSize=A3\n");
    std::string firstLines = PpmHeader(200, 3000);
    for (unsigned y = 0; y < 2000; ++y) {
        firstLines += std::string(600, static_cast<char>(y % 250));
    }
    qvtest::Pipe input = qvtest::MakePipe();
    qvtest::Pipe output = qvtest::MakePipe();
    FilterProcess filter(Arguments(), Environment(), input.read.get(), output.write.get());
    input.read.reset();
    // The filter must hold the last writing end; otherwise the read loop below would never see the
    // end of the output.
    output.write.reset();
    // Nothing reads the output yet. 2000 lines of 9 bytes are 18,000 bytes, which a Linux pipe of
    // the default 64 KiB holds with the headers, so the filter can take all of the input without
    // blocking.
    ASSERT_TRUE(qvtest::WriteAll(input.write.get(), firstLines));

    // The bound only ends a test that would wait for the end of the page.
    pollfd ready{output.read.get(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 60000), 1) << "nothing went out before the page ended";
    std::string early(1 << 16, '\0');
    const ssize_t got = read(output.read.get(), early.data(), early.size());
    ASSERT_GT(got, 0);
    early.resize(static_cast<std::size_t>(got));
    const std::size_t sync = early.find("RaS2");
    ASSERT_NE(sync, std::string::npos);
    EXPECT_GT(early.size(), sync + 4 + kPageHeaderSize) << "no line of the page went out";

    // The missing 1000 lines of 600 bytes. Closing the input afterwards tells the filter that no
    // further page follows.
    ASSERT_TRUE(qvtest::WriteAll(input.write.get(), std::string(1000 * 600, '\x10')));
    input.write.reset();
    std::string rest;
    char block[1 << 16];
    // Reads until the filter closes its output. This has to come before Wait(), so that the filter
    // cannot get stuck on a full pipe.
    for (ssize_t n; (n = read(output.read.get(), block, sizeof block)) > 0;) {
        rest.append(block, static_cast<std::size_t>(n));
    }
    const ProgramResult result = filter.Wait();
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE((early + rest).ends_with(kUel)) << "the job has no footer";
}

// True when the process has ended within the time; it is left to be collected.
bool EndsWithin(pid_t pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Zeroed because waitid also returns 0 when no child has ended yet; si_pid then stays 0
        // and the comparison below tells the two apart.
        siginfo_t info{};
        // WNOWAIT leaves the ended child uncollected, so FilterProcess::Wait() still gets its
        // status and the pid cannot be reused before a later kill.
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            return true;
        }
        // Checked after the first look, so a limit of 0 asks once and returns at once.
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A reader that stopped reading (a stalled printer connection): a termination request still
// ends the filter in bounded time, with the termination status and without its spool file.
TEST_F(RasterFilterTest, TerminationWithABlockedOutputEndsTheFilter) {
    // Uncollated copies make the filter keep a spool file, whose removal is checked at the end.
    Settings("PageSize=A4\nCopies=2\nCollate=OFF\n");
    // Far more output than the pipe holds.
    std::string pages;
    // 1000 pages in two copies of 1796 + 5 bytes come to about 3.6 MB. The grey value wraps after
    // 255, which does no harm since the pages are not compared.
    for (int n = 0; n < 1000; ++n) {
        const auto value = static_cast<std::uint8_t>(n);
        pages += PpmPage(2, 2, value, value, value);
    }
    // A regular file never makes the filter wait for input, so the output is the only place where
    // it can block.
    const qvtest::UniqueFd input(dir_.OpenBytes("input", pages));
    qvtest::Pipe output = qvtest::MakePipe();
    FilterProcess filter(Arguments(), Environment(), input.get(), output.write.get());
    output.write.reset();

    // The pipe takes no more (its slots are used up before all its bytes are): the filter
    // sleeps in a write, within a print.
    int queued = 0;
    int stableFor = 0;
    // Fifty equal samples in a row, 10 ms apart, count as blocked; any change starts the count
    // again. An empty pipe does not count, or a slow start would look like a stall. The loop gives
    // up after 1000 samples, about ten seconds.
    for (int tries = 0; tries < 1000 && stableFor < 50; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        int now = 0;
        ASSERT_EQ(ioctl(output.read.get(), FIONREAD, &now), 0);
        stableFor = now > 0 && now == queued ? stableFor + 1 : 0;
        queued = now;
    }
    ASSERT_EQ(stableFor, 50) << "the output never stopped moving";
    ASSERT_FALSE(EndsWithin(filter.pid(), std::chrono::seconds(0))) << "the job ended";
    // Makes sure a spool file exists now, so that the empty folder at the end proves its removal.
    ASSERT_FALSE(TempDirIsEmpty()) << "no spool file while the page is printed";

    ASSERT_EQ(kill(filter.pid(), SIGTERM), 0);
    const bool ended = EndsWithin(filter.pid(), std::chrono::seconds(10));
    // A filter that hangs is killed first, so that Wait() returns and the test can report the
    // failure.
    if (!ended) {
        kill(filter.pid(), SIGKILL);
    }
    const ProgramResult result = filter.Wait();
    ASSERT_TRUE(ended) << "the filter hung on its blocked output";
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(TempDirIsEmpty());
}

// A lost page or copy ends the job with its footer but a status that is not 0: 10 after a
// malformed later header (reported), 1 for a missing raster or a copy that could not be kept.
TEST_F(RasterFilterTest, IncompleteJobsEndWithTheFooterAndANonzeroStatus) {
    const std::string page = PpmPage(2, 2, 0x11, 0x11, 0x11);
    const struct {
        const char* name;
        std::string settings;
        std::string input;
        // Largest file the program may write, in bytes; empty for no limit. The last case sets 4,
        // less than the 12 bytes of pixels in a page.
        std::optional<rlim_t> fileSizeLimit;
        int status;
        std::string err;
        std::size_t pages;
    } kCases[] = {
        {"malformed later header",
         "",
         page + "P5 2 2 255\n",
         {},
         10,
         std::string(kPrintPhase) + kReady,
         1},
        {"missing raster",
         "",
         page + PpmHeader(2, 2),
         {},
         1,
         std::string("ERROR:   Reading pixels failed\n") + kReady,
         1},
        {"spool file cannot be written", "Copies=2\nCollate=OFF\n", page + page, 4, 1,
         std::string("ERROR: Writing raster data to temporary file failed,just ONE copy will be "
                     "printed!\n") +
             kReady,
         1},
    };
    for (const auto& c : kCases) {
        Settings("PageSize=A4\n" + c.settings);
        // Started through RunProgram because RunFilter has no way to set a file size limit.
        qvtest::RunOptions options;
        options.inheritEnvironment = false;
        for (const std::string& entry : Environment()) {
            // Splits at the first '=' only, since a value may contain more: "ASAN_OPTIONS=a=1"
            // gives the value "a=1".
            const std::size_t equals = entry.find('=');
            options.env.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
        }
        const qvtest::UniqueFd input(dir_.OpenBytes("input", c.input));
        options.stdinFd = input.get();
        // Standard output and error go to pipes, which the limit does not touch.
        options.fileSizeLimit = c.fileSizeLimit;
        const ProgramResult result = qvtest::RunProgram(Arguments(), options);
        ASSERT_TRUE(result.exited) << c.name;
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.err, c.err) << c.name;
        const Stream stream = Split(result.out, 5);
        EXPECT_EQ(stream.pages.size(), c.pages) << c.name;
        EXPECT_EQ(stream.footer, kUel + kUel) << c.name;
        EXPECT_TRUE(TempDirIsEmpty()) << c.name;
    }
}

TEST_F(RasterFilterTest, TerminationBetweenPagesIsIgnored) {
    qvtest::Pipe input = qvtest::MakePipe();
    FilterProcess filter(Arguments(), Environment(), input.read.get());
    input.read.reset();
    ASSERT_TRUE(qvtest::WriteAll(input.write.get(), PpmPage(2, 2, 0x11, 0x11, 0x11)));
    // After a whole page the filter waits for the next header with SIGTERM ignored. A signal sent
    // earlier could still fall within the page and end the job.
    ASSERT_TRUE(filter.WaitUntilReading(TermAction::kIgnored));
    ASSERT_EQ(kill(filter.pid(), SIGTERM), 0);
    // Sent after the signal, so its print shows that the job went on as if nothing had happened.
    ASSERT_TRUE(qvtest::WriteAll(input.write.get(), PpmPage(2, 2, 0x22, 0x22, 0x22)));
    input.write.reset();
    const ProgramResult result = filter.Wait();
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, kReady);
    const Stream stream = Split(result.out, 5);
    ASSERT_EQ(stream.pages.size(), 2u);
    EXPECT_EQ(stream.pages[1].substr(kPageHeaderSize), SolidBody(0x22));
    EXPECT_EQ(stream.footer, kUel + kUel);
}

// Nothing has been sent, so there is no job to finish: the signal itself ends the process, no exit
// status exists, and not even the job's header has gone out.
TEST_F(RasterFilterTest, TerminationBeforeTheFirstPageKeepsItsDefaultAction) {
    qvtest::Pipe input = qvtest::MakePipe();
    FilterProcess filter(Arguments(), Environment(), input.read.get());
    input.read.reset();
    ASSERT_TRUE(filter.WaitUntilReading(TermAction::kDefault));
    ASSERT_EQ(kill(filter.pid(), SIGTERM), 0);
    const ProgramResult result = filter.Wait();
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(result.out, "");
}

}  // namespace
