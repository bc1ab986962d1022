// The driver in a real cupsd: a private daemon with its own folders, queues made from the
// generated PPD printing into files, and jobs submitted with lp as users do.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/cups/cups_support.h"
#include "tests/support/files.h"
#include "tests/support/filter_hold.h"
#include "tests/support/private_cupsd.h"

namespace cupstest {
namespace {

using qvtest::JobState;
using qvtest::PrivateCupsd;

constexpr int kPending = 3, kStopped = 6, kCanceled = 7, kAborted = 8, kCompleted = 9;
constexpr int kJobLimitMs = 60000;
constexpr std::size_t kPaddingBytes = 5768;

// One daemon for the suite: starting it costs more than a job.
class Cupsd : public testing::Test {
  protected:
    // A failure here would make GoogleTest skip the suite's tests, and CTest count them as
    // skipped; it is kept for SetUp to fail each test with instead.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        OpenToAll(dir_->path());
        root_ = MakePrintersRoot(dir_->path());
        setUpProblem_ = new std::string;
        std::string problem;
        ppd_ = MakePpd(root_, dir_->File("pw5100.ppd"), &problem);
        if (ppd_.empty()) {
            *setUpProblem_ = "no PPD: " + problem;
            return;
        }
        daemon_ = new PrivateCupsd(dir_->path(), MakeServerBin(dir_->path()));
        if (!daemon_->Start(&problem)) {
            *setUpProblem_ = problem;
            return;
        }
        twoPages_ = dir_->File("two.pdf");
        threePages_ = dir_->File("three.pdf");
        if (!MakePdf(ColourPages("RB"), twoPages_, &problem) ||
            !MakePdf(ColourPages("RBG"), threePages_, &problem)) {
            *setUpProblem_ = "no test document: " + problem;
        }
    }
    static void TearDownTestSuite() {
        delete daemon_;
        daemon_ = nullptr;
        delete dir_;
        dir_ = nullptr;
        delete setUpProblem_;
        setUpProblem_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(setUpProblem_ != nullptr && setUpProblem_->empty())
            << (setUpProblem_ != nullptr ? *setUpProblem_ : "");
        ASSERT_NE(daemon_, nullptr);
        ASSERT_NE(daemon_->pid(), 0) << "cupsd is not running";
    }

    // A queue of its own for each test, printing into <queue>.prn.
    std::string Queue(const std::string& name, const std::string& ppd = "") {
        std::string problem;
        EXPECT_TRUE(daemon_->AddQueue(name, ppd.empty() ? ppd_ : ppd, Output(name), &problem))
            << problem;
        return name;
    }
    static std::string Output(const std::string& queue) { return dir_->File(queue + ".prn"); }

    // Prints and waits for the job's end; the job's bytes, empty on failure.
    std::string PrintJob(const std::string& queue, const std::vector<std::string>& options,
                         const std::string& file) {
        std::string problem;
        const int id = daemon_->Print(queue, options, file, &problem);
        EXPECT_NE(id, 0) << problem;
        if (id == 0) {
            return "";
        }
        JobState state;
        EXPECT_TRUE(daemon_->WaitForJob(id, {kCompleted, kAborted, kCanceled, kStopped},
                                        kJobLimitMs, &state));
        EXPECT_EQ(state.state, kCompleted) << state.message << "\n" << daemon_->ErrorLog();
        return qvtest::ReadFile(Output(queue));
    }

    static TempDir* dir_;
    static std::string root_;
    static std::string ppd_;
    static PrivateCupsd* daemon_;
    static std::string* setUpProblem_;
    static std::string twoPages_;
    static std::string threePages_;
};

TempDir* Cupsd::dir_ = nullptr;
std::string Cupsd::root_;
std::string Cupsd::ppd_;
PrivateCupsd* Cupsd::daemon_ = nullptr;
std::string* Cupsd::setUpProblem_ = nullptr;
std::string Cupsd::twoPages_;
std::string Cupsd::threePages_;

std::string Colours(const DecodedJob& job) {
    std::string out;
    for (const e2e::Page& page : job.pages) {
        out += ColourOf(page);
    }
    return out;
}

// The options CUPS gave the last filter chain it started, from its log.
std::string JobOptionsLine(const std::string& log) {
    std::string lines;
    for (const char* marker : {"argv[5]=", "Job settings over"}) {
        const std::size_t at = log.rfind(marker);
        if (at != std::string::npos) {
            lines += log.substr(at, log.find('\n', at) - at) + "\n";
        }
    }
    return lines;
}

struct OptionCase {
    const char* name;
    std::vector<std::string> options;
    std::string title;  // what the job's title is
    std::vector<std::string> pjlLines;
    unsigned width, height;
    const char* colours;
};
void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.name;
}

class CupsdOptions : public Cupsd, public testing::WithParamInterface<OptionCase> {};

TEST_P(CupsdOptions, JobCarriesTheSettings) {
    const OptionCase& c = GetParam();
    const std::string queue = Queue(c.name);
    const std::string job = PrintJob(queue, c.options, twoPages_);
    DecodedJob decoded;
    std::string problem;
    ASSERT_TRUE(DecodeJob(job, c.title, &decoded, &problem)) << problem;
    for (const std::string& line : c.pjlLines) {
        EXPECT_NE(decoded.header.find("\n" + line + "\n"), std::string::npos)
            << line << " missing in\n"
            << decoded.header << "\noptions: " << JobOptionsLine(daemon_->ErrorLog());
    }
    EXPECT_EQ(Colours(decoded), c.colours);
    for (const e2e::PwgPageHeader& header : decoded.headers) {
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, CupsdOptions,
    testing::Values(
        OptionCase{
            "defaults",
            {},
            "two.pdf",
            {"@PJL SET HOLD=OFF", "@PJL SET USERNAME=\"root\"", "@PJL SET PAPER=A4",
             "@PJL SET RENDERMODE=COLOR", "@PJL SET PRINTQUALITY=NORMAL", "@PJL SET DUPLEX=OFF",
             "@PJL SET MEDIATYPE=REGULAR", "@PJL SET SOURCETRAY=AUTO"},
            2480,
            3508,
            "RB"},
        OptionCase{"ipp_options",
                   {"-o", "media=Letter", "-o", "sides=two-sided-long-edge", "-o",
                    "print-color-mode=monochrome", "-o", "print-quality=3"},
                   "two.pdf",
                   {"@PJL SET PAPER=LETTER", "@PJL SET DUPLEX=ON", "@PJL SET RENDERMODE=GRAYSCALE",
                    "@PJL SET PRINTQUALITY=DRAFT"},
                   2550,
                   3300,
                   "KK"},
        OptionCase{"media_col_title_user_key",
                   {"-o", "media-col={media-type=label media-source=tray-2}", "-t",
                    "Quarterly report", "-U", "alice", "-o", "QVHoldKey=Custom.4711"},
                   "Quarterly report",
                   {"@PJL SET HOLD=STORE", "@PJL SET HOLDKEY=4711", "@PJL SET USERNAME=\"alice\"",
                    "@PJL SET JOBNAME=\"Quarterly report\"", "@PJL SET MEDIATYPE=LABEL",
                    "@PJL SET SOURCETRAY=TRAY2"},
                   2480,
                   3508,
                   "RB"},
        OptionCase{
            "ppd_names",
            {"-o", "MediaType=Thick", "-o", "InputSlot=MPTray", "-o", "ColorModel=Gray", "-o",
             "PageSize=A5", "-o", "cupsPrintQuality=High"},
            "two.pdf",
            {"@PJL SET MEDIATYPE=THICK", "@PJL SET SOURCETRAY=MPTRAY",
             "@PJL SET RENDERMODE=GRAYSCALE", "@PJL SET PAPER=A5", "@PJL SET PRINTQUALITY=HIGH"},
            1748,
            2480,
            "KK"}),
    [](const testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

struct CopiesCase {
    const char* name;
    std::vector<std::string> options;
    bool threePages;
    const char* colours;  // the pages of the job in print order; '_' a white page
};
void PrintTo(const CopiesCase& c, std::ostream* os) {
    *os << c.name;
}

class CupsdCopies : public Cupsd, public testing::WithParamInterface<CopiesCase> {};

// The driver makes the copies; the job holds each exactly once, in the order asked, and a copy
// never starts on the back of another.
TEST_P(CupsdCopies, ExactlyTheCopiesInTheOrderAsked) {
    const CopiesCase& c = GetParam();
    const std::string queue = Queue(c.name);
    const std::string job = PrintJob(queue, c.options, c.threePages ? threePages_ : twoPages_);
    DecodedJob decoded;
    std::string problem;
    ASSERT_TRUE(DecodeJob(job, c.threePages ? "three.pdf" : "two.pdf", &decoded, &problem))
        << problem;
    EXPECT_EQ(Colours(decoded), c.colours);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, CupsdCopies,
    testing::Values(
        CopiesCase{"collated", {"-n", "2", "-o", "collate=true"}, false, "RBRB"},
        CopiesCase{"uncollated", {"-n", "2", "-o", "collate=false"}, false, "RRBB"},
        CopiesCase{"collated_duplex",
                   {"-n", "2", "-o", "collate=true", "-o", "sides=two-sided-long-edge"},
                   false,
                   "RBRB"},
        CopiesCase{"uncollated_duplex",
                   {"-n", "2", "-o", "collate=false", "-o", "sides=two-sided-long-edge"},
                   false,
                   "RBRB"},
        CopiesCase{"odd_pages_duplex",
                   {"-n", "2", "-o", "collate=true", "-o", "sides=two-sided-long-edge"},
                   true,
                   "RBG_RBG"},
        CopiesCase{"uncollated_odd_pages_duplex",
                   {"-n", "2", "-o", "collate=false", "-o", "sides=two-sided-long-edge"},
                   true,
                   "RBRBG_G"}),
    [](const testing::TestParamInfo<CopiesCase>& info) { return std::string(info.param.name); });

// A default set with lpadmin -o reaches the job; an option of the job wins over it.
TEST_F(Cupsd, QueueDefaultsSetWithLpadmin) {
    const std::string queue = Queue("office_defaults");
    qvtest::ProgramResult r =
        daemon_->Client({"lpadmin", "-p", queue, "-o", "ColorModel=Gray", "-o",
                         "cupsPrintQuality=High", "-o", "Brightness=Custom.7"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string problem;
    DecodedJob decoded;
    ASSERT_TRUE(DecodeJob(PrintJob(queue, {}, twoPages_), "two.pdf", &decoded, &problem))
        << problem;
    EXPECT_NE(decoded.header.find("\n@PJL SET RENDERMODE=GRAYSCALE\n"), std::string::npos);
    EXPECT_NE(decoded.header.find("\n@PJL SET PRINTQUALITY=HIGH\n"), std::string::npos);
    EXPECT_EQ(Colours(decoded), "KK");

    DecodedJob colour;
    ASSERT_TRUE(DecodeJob(PrintJob(queue, {"-o", "ColorModel=RGB"}, twoPages_), "two.pdf", &colour,
                          &problem))
        << problem;
    EXPECT_NE(colour.header.find("\n@PJL SET RENDERMODE=COLOR\n"), std::string::npos);
    EXPECT_EQ(Colours(colour), "RB");
}

// Pages that take a while to render, so that the cancel lands inside one.
std::string LongDocument(int pages) {
    std::string ps = "%!PS\n";
    for (int p = 0; p < pages; ++p) {
        ps +=
            "0 1 3000 { /i exch def i 3000 div 0.5 1 i 3000 div sub setrgbcolor "
            "i 37 mul 560 mod 20 add i 53 mul 800 mod 20 add i 7 mod 3 add 0 360 arc fill "
            "} for showpage\n";
    }
    return ps;
}

TEST_F(Cupsd, CancelInTheMiddleOfAPageEndsTheJobCleanly) {
    const std::string queue = Queue("office_cancel");
    const std::string pdf = dir_->File("long.pdf");
    std::string problem;
    ASSERT_TRUE(MakePdf(LongDocument(4), pdf, &problem)) << problem;
    const std::vector<std::string> tempBefore = qvtest::ListFolder(daemon_->tempDir());
    const int id = daemon_->Print(queue, {}, pdf, &problem);
    ASSERT_NE(id, 0) << problem;

    // Catch the filter inside a page (it handles SIGTERM only there) and hold it still, so that
    // the cancel cannot land between two pages.
    qvtest::FilterHold hold;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kJobLimitMs);
    while (!hold.held() && std::chrono::steady_clock::now() < deadline) {
        std::vector<pid_t> processes;
        for (const auto& [pid, name] : daemon_->Descendants()) {
            processes.push_back(pid);
        }
        hold.CatchInsideAPage(processes);
        if (!hold.held()) {
            usleep(5000);
        }
    }
    ASSERT_TRUE(hold.held()) << "rasterfilter never stayed inside a page";
    qvtest::ProgramResult r = daemon_->Client({"cancel", queue + "-" + std::to_string(id)});
    ASSERT_EQ(r.status, 0) << r.err;
    // The cancel travels through cupsd to the PDF filter, which signals rasterfilter.
    EXPECT_TRUE(hold.ReleaseOnceSignalled(SIGTERM, kJobLimitMs))
        << "the filter was never signalled";
    JobState state;
    ASSERT_TRUE(daemon_->WaitForJob(id, {kCanceled}, kJobLimitMs, &state)) << state.state;

    // Every process of the job ends, none is left behind, and CUPS's TempDir is as before.
    std::vector<std::pair<pid_t, std::string>> left;
    for (int waited = 0; waited < 10000; waited += 20) {
        left = daemon_->Descendants();
        if (left.empty()) {
            break;
        }
        usleep(20000);
    }
    for (const auto& [pid, name] : left) {
        ADD_FAILURE() << "process left: " << pid << " " << name;
    }
    // The driver's job folder is gone. (Ghostscript's band file, which gstoraster leaves when it is
    // ended by the signal, is not the driver's.)
    for (const std::string& name : qvtest::ListFolder(daemon_->tempDir())) {
        const bool before =
            std::find(tempBefore.begin(), tempBefore.end(), name) != tempBefore.end();
        EXPECT_TRUE(before || name.starts_with("gs_")) << name << " left in CUPS's TempDir";
    }

    const std::string job = qvtest::ReadFile(Output(queue));
    const std::string uel = "\x1b%-12345X";
    const std::string footer = uel + "@PJL EOJ NAME=\"long.pdf\"\r\n" + uel;
    EXPECT_TRUE(job.ends_with(std::string(kPaddingBytes, '\0') + footer))
        << "the job does not end with the padding and the footer (" << job.size() << " bytes)";
    // The filter ended by itself; CUPS had to kill nothing.
    const std::string log = daemon_->ErrorLog();
    const std::string jobLog = log.substr(log.find("[Job " + std::to_string(id) + "]"));
    EXPECT_NE(jobLog.find("pdftoquorvel) exited with no errors"), std::string::npos);
    EXPECT_EQ(jobLog.find("signal 9"), std::string::npos);
}

// A broken stored settings file: the job stops with a message that says what is wrong, and the
// queue stays enabled for the next job.
TEST_F(Cupsd, BrokenSettingsFileStopsTheJobWithAMessage) {
    TempDir broken;
    OpenToAll(broken.path());
    const std::string brokenRoot = MakePrintersRoot(broken.path());
    qvtest::WriteFile(brokenRoot + "/pw5100/inf/qvpw5100rc", "Copies=1\n[pw5100]\n");
    std::string problem;
    const std::string ppd = MakePpd(root_, dir_->File("broken.ppd"), &problem, brokenRoot);
    ASSERT_FALSE(ppd.empty()) << problem;
    const std::string queue = Queue("office_broken", ppd);
    const int id = daemon_->Print(queue, {}, twoPages_, &problem);
    ASSERT_NE(id, 0) << problem;
    JobState state;
    ASSERT_TRUE(
        daemon_->WaitForJob(id, {kStopped, kAborted, kCompleted, kCanceled}, kJobLimitMs, &state));
    EXPECT_NE(state.state, kCompleted);
    EXPECT_NE(state.message.find("Cannot read the printer model pw5100"), std::string::npos)
        << state.message;
    EXPECT_EQ(qvtest::ReadFile(Output(queue)), "");
    int printerState = 0;
    bool accepting = false;
    ASSERT_TRUE(daemon_->GetPrinter(queue, &printerState, &accepting));
    EXPECT_NE(printerState, 5) << "the queue was stopped";
    EXPECT_TRUE(accepting);
    if (state.state == kStopped || state.state == kPending) {
        daemon_->Client({"cancel", queue + "-" + std::to_string(id)});
    }
}

}  // namespace
}  // namespace cupstest
