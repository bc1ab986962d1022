/*
 * Tests how a document is split between renderers and how their pages become one print job. The
 * decision tests check the number of groups chosen. The stream tests feed ready-made page files
 * through a JobRunner and compare the job with that of one plain stream. The process tests start a
 * script in place of Ghostscript to check failures, stopping and environment, and the last test
 * runs the real one. A rendering is started, its page pipes are read by a RunnerJob, and then it
 * is waited for; environment variables are set before the start because the children inherit them.
 */
#include "spool_common/rendering.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "spool_common/job_runner.h"
#include "tests/spool_common/model_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace qvspool {
namespace {

// The smallest paper of the sample model keeps the pages quick to render.
constexpr char kPaper[] = "QvPhotoL_S";
// Width and height belong to kPaper: RunnerJob sets up its filter for that paper, and a page of
// this size is the one that matches the job's raster. One such page is 1050 * 1500 * 3 = 4,725,000
// bytes of samples, far more than a pipe holds.
constexpr unsigned kPaperWidth = 1050;
constexpr unsigned kPaperHeight = 1500;

struct DecideCase {
    const char* name;
    GroupFacts facts;
    int groups;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; without it a failed case would be shown as raw bytes.
void PrintTo(const DecideCase& c, std::ostream* os) {
    *os << c.name;
}

class SplitDecision : public testing::TestWithParam<DecideCase> {};

// Without a forced count, the split needs two processors beyond those already running something: 3
// cpus with 1 running leaves 2 and gives two groups, while 4 with 3 running leaves 1 and gives
// one. A forced 2 overrides the load, even with 3 running on a single cpu, but not a PostScript
// document or a page list. A run of -1 means the load is unknown and gives one group.
TEST_P(SplitDecision, SplitsOnlyAPdfOnAMachineWithACoreToSpare) {
    EXPECT_EQ(DecideGroups(GetParam().facts), GetParam().groups);
}

// clang-format off
const DecideCase kDecisions[] = {
    //                                   pdf    list   cpus run forced
    {"PdfWithThreeIdleCores",           {true,  false, 4,   1,  0}, 2},
    {"PdfWithACoreEachJustFree",        {true,  false, 3,   1,  0}, 2},
    {"PdfWithOneCoreTooFew",            {true,  false, 4,   3,  0}, 1},
    {"PdfOnTwoIdleProcessors",          {true,  false, 2,   1,  0}, 1},
    {"PdfOnOneProcessor",               {true,  false, 1,   0,  0}, 1},
    {"LoadUnknown",                     {true,  false, 4,   -1, 0}, 1},
    {"PostScript",                      {false, false, 4,   1,  0}, 1},
    {"PostScriptForced",                {false, false, 4,   1,  2}, 1},
    {"PageList",                        {true,  true,  4,   1,  0}, 1},
    {"PageListForced",                  {true,  true,  4,   1,  2}, 1},
    {"ForcedOneWithIdleCores",          {true,  false, 4,   1,  1}, 1},
    {"ForcedTwoOnOneBusyProcessor",     {true,  false, 1,   3,  2}, 2},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, SplitDecision, testing::ValuesIn(kDecisions),
                         [](const testing::TestParamInfo<DecideCase>& info) {
                             // The name becomes part of the test's name, so it must be unique in
                             // the table and made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// The request's own choice first, then the environment's; the document's kind always.
TEST(PageGroups, FollowsTheRequestTheEnvironmentAndTheDocument) {
    qvtest::TempDir dir;
    const std::string pdf = dir.WriteFile("doc.pdf", "%PDF-1.7\n");
    const std::string ps = dir.WriteFile("doc.ps", "%!PS\n");
    // Three bytes that begin like a PDF header but stop before its end. Such a file counts as no
    // PDF, so even a request for 2 groups gives 1, as does a document that does not exist.
    const std::string shortFile = dir.WriteFile("short", "%PD");
    struct Case {
        std::string document;
        std::string pageList;
        int groups;
        std::optional<std::string> env;
        int expected;
    };
    // A groups value of 0 leaves the choice to the environment, so 0 with "2" gives 2, while 1
    // with "2" stays at 1. The page list "1-3" brings the count down to 1 although both the
    // request and the environment ask for 2.
    const Case cases[] = {
        {pdf, "", 2, std::nullopt, 2}, {pdf, "", 0, "2", 2},
        {pdf, "", 0, "1", 1},          {pdf, "", 1, "2", 1},
        {pdf, "", 2, "1", 2},          {ps, "", 2, std::nullopt, 1},
        {ps, "", 0, "2", 1},           {pdf, "1-3", 2, "2", 1},
        {shortFile, "", 2, "2", 1},    {dir.File("missing"), "", 2, "2", 1},
    };
    for (const Case& c : cases) {
        // Scoped to one case, so a value set for one row cannot leak into the next; std::nullopt
        // stands for the variable being unset, whatever the caller's environment has.
        qvtest::ScopedEnv env(kPageGroupsVariable, c.env);
        RenderRequest request;
        request.document = c.document;
        request.pageList = c.pageList;
        request.groups = c.groups;
        EXPECT_EQ(PageGroups(request), c.expected)
            << c.document << " list " << c.pageList << " groups " << c.groups << " env "
            << c.env.value_or("unset");
    }
}

// A job of the sample model written to a file by the build's rasterfilter.
class RunnerJob {
  public:
    // The filter is linked into the model's directory before the model is loaded and the runner
    // started. Checks here are EXPECT, not ASSERT, because ASSERT returns from the function and
    // cannot be used in a constructor; a failed setup therefore carries on and shows up again in
    // later checks.
    RunnerJob() {
        std::filesystem::create_symlink(QV_RASTERFILTER, root_.inf() + "/rasterfilter");
        std::string error;
        EXPECT_EQ(LoadModelData(root_.root(), "pw5100", model_, error), 0) << error;
        output_ = open(dir_.File("job").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(output_, 0);
        RunRequest request;
        request.changes = {{"PageSize", kPaper}};
        request.outputFd = output_;
        EXPECT_EQ(runner_.Start(model_, request, error), 0) << error;
    }
    // The output descriptor belongs to this object and stays open until here. The members are then
    // destroyed in reverse order, so the runner goes before the model data and the directories it
    // was started with.
    ~RunnerJob() { close(output_); }
    RunnerJob(const RunnerJob&) = delete;
    RunnerJob& operator=(const RunnerJob&) = delete;

    JobRunner& runner() { return runner_; }
    // Ends the filter (finished or cancelled): the job's bytes.
    std::string End(bool finish) {
        // The file is read after the filter has ended, because until then part of the job may
        // still be unwritten. Both ways of ending are expected to give status 0.
        std::string messages;
        const int status = finish ? runner_.Finish(messages) : runner_.Cancel(messages);
        EXPECT_EQ(status, 0) << messages;
        return qvtest::ReadFile(dir_.File("job"));
    }

  private:
    qvtest::ModelRoot root_;
    ModelData model_;
    qvtest::TempDir dir_;
    JobRunner runner_;
    int output_ = -1;
};

// Page n, its bytes all n * 16 (mod 256) so that pages out of order show.
std::string Page(int n, bool paperSize) {
    const unsigned width = paperSize ? kPaperWidth : 2;
    const unsigned height = paperSize ? kPaperHeight : 3;
    // A binary PPM: header, then three bytes a pixel. A small page has an 11-byte header and 2 * 3
    // * 3 = 18 sample bytes. The fill is 17 for page 1 and 81 for page 5, so swapped pages change
    // the job's bytes.
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string(std::size_t{width} * height * 3, static_cast<char>(n * 16 + 1));
}

struct GroupStreamCase {
    const char* name;
    int oddPages;
    int evenPages;
    bool paperSize;  // pages of the paper's raster pass through without a copy
    StreamEnd end;
    // Pages completed before the stream ended, whether well or badly. It is also the length of the
    // single stream that the result is compared with.
    int pagesDone;
};

void PrintTo(const GroupStreamCase& c, std::ostream* os) {
    *os << c.name;
}

class GroupStreams : public testing::TestWithParam<GroupStreamCase> {};

// Pages come from the groups in turn and make the job one stream of them makes; a group that
// runs on after the other ended is out of order.
TEST_P(GroupStreams, MergeInPageOrder) {
    const GroupStreamCase& c = GetParam();
    qvtest::TempDir dir;
    std::string odd, even, merged;
    // Runs to the last page of the longer group. With 3 odd and 2 even pages, n goes to 6: the odd
    // stream gets 1, 3 and 5, the even one 2 and 4, and 6 is left out by the count check.
    for (int n = 1; n <= c.oddPages * 2 || n <= c.evenPages * 2; ++n) {
        if (n % 2 == 1 && n <= c.oddPages * 2) {
            odd += Page(n, c.paperSize);
        }
        if (n % 2 == 0 && n <= c.evenPages * 2) {
            even += Page(n, c.paperSize);
        }
    }
    for (int n = 1; n <= c.pagesDone; ++n) {
        merged += Page(n, c.paperSize);
    }
    std::string error;
    RunnerJob grouped;
    // The order matters: the first descriptor supplies page 1 and the second page 2, so the odd
    // pages must come first.
    const int fds[] = {dir.OpenBytes("odd", odd), dir.OpenBytes("even", even)};
    int pagesDone = 0;
    const StreamEnd end = grouped.runner().ReadPages(
        fds, [] { return false; }, [&](int n) { pagesDone = n; }, error);
    close(fds[0]);
    close(fds[1]);
    EXPECT_EQ(end, c.end) << error;
    EXPECT_EQ(pagesDone, c.pagesDone);
    // The missing page is the one after the last completed. With 1 odd and 2 even pages, pages 1
    // and 2 are done, then the odd stream has ended while page 4 waits in the even one, so page 3
    // is reported.
    if (c.end == StreamEnd::Malformed) {
        EXPECT_EQ(error,
                  "page " + std::to_string(c.pagesDone + 1) + " of the rendered pages is missing");
    }
    // The job is finished normally even after a malformed stream, so the comparison also shows
    // that the extra page left no bytes in it.
    const std::string groupedJob = grouped.End(true);

    RunnerJob serial;
    const int one = dir.OpenBytes("merged", merged);
    EXPECT_EQ(serial.runner().ReadPages(
                  one, [] { return false; }, [](int) {}, error),
              StreamEnd::Done)
        << error;
    close(one);
    EXPECT_EQ(groupedJob, serial.End(true)) << "the job differs from one stream's";
}

const GroupStreamCase kGroupStreams[] = {
    {"FivePagesOfThePaper", 3, 2, true, StreamEnd::Done, 5},
    {"FiveSmallPages", 3, 2, false, StreamEnd::Done, 5},
    {"OnePageAndAnEmptyGroup", 1, 0, true, StreamEnd::Done, 1},
    {"OddGroupOnePageTooMany", 3, 1, false, StreamEnd::Malformed, 3},
    {"EvenGroupOnePageTooMany", 1, 2, true, StreamEnd::Malformed, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, GroupStreams, testing::ValuesIn(kGroupStreams),
                         [](const testing::TestParamInfo<GroupStreamCase>& info) {
                             return std::string(info.param.name);
                         });

// A Ghostscript stand-in: small pages 1 to QV_TEST_PAGES (or its PageList's odd or even ones),
// page n filled with n; it fails at page QV_TEST_FAIL_AT and hangs after page QV_TEST_HANG_AFTER.
constexpr char kStandIn[] = R"sh(#!/bin/bash
list=all
for arg; do
    case $arg in -sPageList=*) list=${arg#-sPageList=} ;; esac
done
echo "stand-in $list" >&2
for ((n = 1; n <= QV_TEST_PAGES; n++)); do
    case $list in
        odd) ((n % 2 == 1)) || continue ;;
        even) ((n % 2 == 0)) || continue ;;
    esac
    if ((n == ${QV_TEST_FAIL_AT:-0})); then
        echo "failed at page $n" >&2
        exit 1
    fi
    printf 'P6\n2 3\n255\n'
    head -c 18 /dev/zero | tr '\0' "\\$(printf %03o "$n")"
    if ((n == ${QV_TEST_HANG_AFTER:-0})); then
        exec sleep 600
    fi
done
)sh";

// Runs renderings against the script above. Its first line on stderr names the group it was given,
// which lets a test tell whose messages it received. Fail and hang pages default to 0, a number no
// page has. It hangs with exec, so sleep takes over the shell's process and a signal to the
// started pid reaches it directly; as a child of the shell it could outlive the shell and keep the
// pipe open.
class StandInRendering : public testing::Test {
  protected:
    void SetUp() override {
        program_ = dir_.WriteFile("gs", kStandIn);
        ASSERT_EQ(chmod(program_.c_str(), 0755), 0);
        document_ = dir_.WriteFile("doc.pdf", "%PDF-1.7\n");
    }
    RenderRequest Request(int groups) const {
        RenderRequest request;
        request.program = program_;
        request.document = document_;
        // The size must agree with the "2 3" header that the script prints for its pages.
        request.width = 2;
        request.height = 3;
        request.groups = groups;
        return request;
    }
    // The pages of the rendering; the job itself is not kept.
    StreamEnd Read(Rendering& rendering, int& pages, std::string& error) {
        RunnerJob job;
        const StreamEnd end = job.runner().ReadPages(
            rendering.pageFds(), [] { return false; }, [&](int n) { pages = n; }, error);
        // A stream that ended badly can leave the other group still running, so the rendering is
        // stopped before the caller waits for it. The job is then cancelled, as its bytes are of
        // no interest.
        if (end != StreamEnd::Done) {
            rendering.Stop();
        }
        job.End(false);
        return end;
    }
    // True when the process has already been waited for. With WNOHANG a running child gives 0 and
    // an ended but unreaped one gives its pid, so just the ECHILD error shows that nothing is
    // left.
    static bool Reaped(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }
    // The value of one variable in Ghostscript's environment ("unset" without it).
    std::string GhostscriptSees(const std::string& variable) {
        // The shell form ${NAME-unset} puts in "unset" for a missing variable but keeps an empty
        // one empty. The value goes to stderr, so it comes back through Messages() once Wait() has
        // returned.
        const std::string program = dir_.WriteFile(
            "env-" + variable, "#!/bin/sh\necho \"${" + variable + "-unset}\" >&2\n");
        EXPECT_EQ(chmod(program.c_str(), 0755), 0);
        RenderRequest request = Request(1);
        request.program = program;
        Rendering rendering;
        std::string error;
        EXPECT_EQ(rendering.Start(request, dir_.path(), error), 0) << error;
        EXPECT_EQ(rendering.Wait(), 0);
        return rendering.Messages();
    }

    qvtest::TempDir dir_;
    std::string program_;
    std::string document_;
};

// The failing group's status and messages, whichever group it is and however the other ended.
TEST_F(StandInRendering, AFailingGroupFailsTheRenderingWithItsMessages) {
    struct Case {
        int groups;
        int failAt;
        const char* messages;
        int pages;
    };
    // Failing at 3 leaves page 1 in the odd group and 2 and 4 in the even one, so reading stops
    // after 2. Failing at 4 leaves 1, 3 and 5 against 2, so it stops after 3. Failing at 5 leaves
    // 1 to 4 without a gap, and the failure shows in the exit status. Messages() joins the
    // script's two stderr lines with a space.
    const Case cases[] = {
        {1, 3, "stand-in all failed at page 3", 2},
        {2, 3, "stand-in odd failed at page 3", 2},
        {2, 4, "stand-in even failed at page 4", 3},
        {2, 5, "stand-in odd failed at page 5", 4},
    };
    qvtest::ScopedEnv pages("QV_TEST_PAGES", "5");
    for (const Case& c : cases) {
        qvtest::ScopedEnv failAt("QV_TEST_FAIL_AT", std::to_string(c.failAt));
        Rendering rendering;
        std::string error;
        ASSERT_EQ(rendering.Start(Request(c.groups), dir_.path(), error), 0) << error;
        EXPECT_EQ(rendering.groups(), c.groups);
        int pagesDone = 0;
        Read(rendering, pagesDone, error);
        EXPECT_EQ(pagesDone, c.pages) << "fail at " << c.failAt;
        // Status 1 is the script's own exit code. It has to win over the status of a group that
        // finished well or was ended by Stop() in Read.
        EXPECT_EQ(rendering.Wait(), 1) << "fail at " << c.failAt;
        EXPECT_EQ(rendering.Messages(), c.messages);
    }
}

TEST_F(StandInRendering, StopEndsAndReapsEveryGroup) {
    qvtest::ScopedEnv pages("QV_TEST_PAGES", "4");
    // 1 makes the odd group hang and 2 the even one, so stopping is tried with the hanging process
    // in either position.
    for (const int hangAfter : {1, 2}) {
        qvtest::ScopedEnv hang("QV_TEST_HANG_AFTER", std::to_string(hangAfter));
        Rendering rendering;
        std::string error;
        ASSERT_EQ(rendering.Start(Request(2), dir_.path(), error), 0) << error;
        // Copied while both processes belong to the rendering, so that the pids can still be
        // checked after it has let go of them.
        const std::vector<pid_t> pids(rendering.pids().begin(), rendering.pids().end());
        ASSERT_EQ(pids.size(), 2u);
        rendering.Stop();
        const int status = rendering.Wait();
        EXPECT_TRUE(EndedByUs(status)) << status;
        for (const pid_t pid : pids) {
            EXPECT_TRUE(Reaped(pid));
        }
    }
    // The odd group hangs: the rendering's end stops it, or the test would never end.
    qvtest::ScopedEnv hang("QV_TEST_HANG_AFTER", "1");
    // Declared outside the block to outlive the rendering, whose destructor alone must stop and
    // reap both processes here.
    std::vector<pid_t> pids;
    {
        Rendering rendering;
        std::string error;
        ASSERT_EQ(rendering.Start(Request(2), dir_.path(), error), 0) << error;
        pids.assign(rendering.pids().begin(), rendering.pids().end());
    }
    ASSERT_EQ(pids.size(), 2u);
    for (const pid_t pid : pids) {
        EXPECT_TRUE(Reaped(pid));
    }
}

TEST_F(StandInRendering, AProgramThatCannotStartLeavesNothingRunning) {
    RenderRequest request = Request(2);
    request.program = "qv-no-such-ghostscript";
    Rendering rendering;
    std::string error;
    EXPECT_EQ(rendering.Start(request, dir_.path(), error), 1);
    EXPECT_NE(error.find("cannot be started"), std::string::npos) << error;
    // Two groups were asked for, and neither may still be counted after the failed start.
    EXPECT_EQ(rendering.groups(), 0);
}

// Ghostscript's whole-page bitmap is allocated on huge pages; glibc tunables the caller set stay
// as they are, and a hugetlb choice of the caller's own wins.
TEST_F(StandInRendering, GhostscriptAllocatesOnHugePagesAndKeepsTheCallersTunables) {
    struct Case {
        std::optional<std::string> callers;
        const char* ghostscripts;
    };
    // An empty value is treated like an unset one, so the result has no leading colon. Other
    // tunables stay in front and the new one is added after a colon. In the last row the caller's
    // hugetlb=0 is found and the string passes through unchanged.
    const Case cases[] = {
        {std::nullopt, "glibc.malloc.hugetlb=1"},
        {"", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.check=3", "glibc.malloc.check=3:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0:glibc.malloc.check=3",
         "glibc.malloc.hugetlb=0:glibc.malloc.check=3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callers.value_or("unset"));
        qvtest::ScopedEnv tunables("GLIBC_TUNABLES", c.callers);
        EXPECT_EQ(GhostscriptSees("GLIBC_TUNABLES"), c.ghostscripts);
    }
}

// Ghostscript's pages leave it in large writes: 64 KiB written through C stdio a byte at a time
// are all still in its buffer once it has written them (stdio's own buffer for a pipe would have
// passed them on 4 KiB at a time).
TEST_F(StandInRendering, GhostscriptWritesItsPagesInLargePieces) {
    RenderRequest request = Request(1);
    request.program = QV_STDIO_WRITER;
    Rendering rendering;
    std::string error;
    ASSERT_EQ(rendering.Start(request, dir_.path(), error), 0) << error;
    // Waits up to 2000 * 10 ms = 20 seconds for the program to report that it has written. The
    // pipe is looked at after that, since an empty pipe before the report would prove nothing.
    for (int tries = 0; tries < 2000 && rendering.Messages() != "written"; ++tries) {
        usleep(10'000);
    }
    EXPECT_EQ(rendering.Messages(), "written");
    // FIONREAD gives the number of bytes waiting in the pipe. The start value of -1 cannot pass
    // for an empty pipe if the call leaves it untouched.
    int waiting = -1;
    ASSERT_EQ(ioctl(rendering.pageFds()[0], FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 0);
    rendering.Stop();
    // The program must still be alive when it is stopped: a normal exit would have flushed its
    // stdio buffer into the pipe.
    EXPECT_TRUE(EndedByUs(rendering.Wait()));
}

// The caller's preloaded libraries stay preloaded in Ghostscript, in front.
TEST_F(StandInRendering, GhostscriptKeepsTheCallersPreloads) {
    // The C library is loaded by dynamically linked programs anyway, so naming it here changes
    // nothing in the shell that prints the variable.
    qvtest::ScopedEnv preload("LD_PRELOAD", "libc.so.6");
    const std::string seen = GhostscriptSees("LD_PRELOAD");
    EXPECT_TRUE(seen.starts_with("libc.so.6")) << seen;
}

// A PostScript program of count pages, each with its number and a band of its own colour.
std::string WritePdf(const qvtest::TempDir& dir, const std::string& name, int count) {
    std::string ps = "%!PS\n/Helvetica findfont 48 scalefont setfont\n";
    for (int n = 1; n <= count; ++n) {
        // Red repeats after 3 pages and green after 5, so a colour pair returns after 15. Page 5
        // gets red 1.0 and green 0.0, with its band at height 200, below the text at 300.
        ps += std::to_string(n % 3 / 2.0) + " " + std::to_string(n % 5 / 4.0) +
              " 0.5 setrgbcolor " + "20 " + std::to_string(n * 40) +
              " 200 30 rectfill 0 setgray 40 300 moveto (Page " + std::to_string(n) +
              ") show showpage\n";
    }
    // The pages are converted to PDF because a PostScript document is not split into groups.
    const std::string source = dir.WriteFile(name + ".ps", ps);
    const std::string pdf = dir.File(name + ".pdf");
    const qvtest::ProgramResult r = qvtest::RunProgram(
        {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-o", pdf, source});
    EXPECT_EQ(r.status, 0) << r.err;
    return pdf;
}

// Ghostscript in two groups makes the job one Ghostscript makes, forced either way or with the
// split turned off in the environment.
TEST(GhostscriptGroups, MakeTheSameJobAsOneGhostscript) {
    ASSERT_FALSE(qvtest::FindInPath("gs").empty()) << "Ghostscript (gs) is required";
    qvtest::TempDir dir;
    // Five pages give groups of unequal length, 3 and 2; one page leaves the even group with
    // nothing to render.
    for (const int count : {5, 1}) {
        const std::string pdf = WritePdf(dir, "doc" + std::to_string(count), count);
        std::vector<std::string> jobs;
        // The first run, one forced group, is the reference in jobs[0]. The second forces two
        // groups. The third leaves the request at 0 so that the environment's "1" decides, which
        // is why one group is expected below.
        for (const auto& [groups, env] :
             {std::pair<int, const char*>{1, nullptr}, {2, nullptr}, {0, "1"}}) {
            qvtest::ScopedEnv variable(kPageGroupsVariable,
                                       env ? std::optional<std::string>(env) : std::nullopt);
            RunnerJob job;
            RenderRequest request;
            request.document = pdf;
            request.width = kPaperWidth;
            request.height = kPaperHeight;
            request.groups = groups;
            Rendering rendering;
            std::string error;
            ASSERT_EQ(rendering.Start(request, dir.path(), error), 0) << error;
            EXPECT_EQ(rendering.groups(), groups == 0 ? 1 : groups);
            int pages = 0;
            EXPECT_EQ(
                job.runner().ReadPages(
                    rendering.pageFds(), [] { return false; }, [&](int n) { pages = n; }, error),
                StreamEnd::Done)
                << error;
            // Waiting comes after the pages are read: a page is much larger than a pipe's buffer,
            // so Ghostscript would block on its writes and not end if nobody read them.
            EXPECT_EQ(rendering.Wait(), 0) << rendering.Messages();
            EXPECT_EQ(pages, count);
            jobs.push_back(job.End(true));
        }
        EXPECT_EQ(jobs[1], jobs[0]) << count << " pages: two groups differ from one";
        EXPECT_EQ(jobs[2], jobs[0]) << count << " pages: the environment's one group differs";
    }
}

}  // namespace
}  // namespace qvspool
