// The raster feed: what reaches the filter (a recording stand-in shows argv, environment, job
// folder and the exact PPM bytes), and the real rasterfilter finished, cancelled and failing.

#include "spool_common/raster_feed.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/descriptors.h"
#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/signal_state.h"
#include "tests/support/temp_dir.h"

namespace {

using qvspool::FeedOptions;
using qvspool::PagePixels;
using qvspool::RasterFeed;
using qvtest::ReadFile;
using qvtest::ScopedEnv;
using qvtest::TempDir;
using qvtest::UniqueFd;

const std::string kData = QV_SOURCE_DATA_DIR "/pw5100";
const std::string kRasterfilter = QV_RASTERFILTER;
constexpr unsigned kA4Width = 2480;
constexpr unsigned kA4Height = 3508;
// Number of zero bytes expected before the footer when a job is ended inside a page. A job
// cancelled between pages must not have them.
constexpr std::size_t kPaddingBytes = 5768;

// Records what the feed gives it, then ends with status 3 and one message.
constexpr char kRecorder[] = R"(#!/bin/sh
d=$QVTEST_RECORD
printf '%s\n' "$@" >"$d/argv"
printf '%s|%s|%s|%s\n' "$TITLE" "$OWNER" "${PASSWORD-unset}" "$TMPDIR" >"$d/env"
stat -c %a "$TMPDIR" >"$d/mode"
cat >"$d/input"
echo "INFO: recorded" >&2
exit 3
)";

// The cast keeps the value modulo 256: x 40, y 3, c 1 gives 280 + 39 + 101 = 420, stored as 164.
// Neighbouring pixels, lines and channels get different values, so a shifted or swapped byte shows
// up in the comparison.
std::uint8_t Sample(unsigned x, unsigned y, unsigned c) {
    return static_cast<std::uint8_t>(x * 7 + y * 13 + c * 101);
}

// Gives one line without padding: 7 grey pixels are 7 bytes, 7 colour pixels are 21. Grey lines
// use the values of channel 0.
std::vector<std::uint8_t> SourceLine(unsigned width, unsigned y, PagePixels pixels) {
    const unsigned channels = pixels == PagePixels::Grey8 ? 1 : 3;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(width) * channels);
    for (unsigned x = 0; x < width; ++x) {
        for (unsigned c = 0; c < channels; ++c) {
            line[x * channels + c] = Sample(x, y, c);
        }
    }
    return line;
}

// The size is that of the page given to the feed, which may be smaller or larger than the paper.
// linesGiven may be less than height, which leaves the feed to complete the page.
struct PageCase {
    const char* name;
    unsigned width, height;
    PagePixels pixels;
    unsigned linesGiven;  // lines written before EndPage
};

// The PPM page the filter must get on paper of paperWidth x paperHeight.
std::string ExpectedPpm(const PageCase& page, unsigned paperWidth, unsigned paperHeight) {
    // Works out the result pixel by pixel, apart from the feed's own way of placing lines. What
    // lies beyond the paper is cut off, and what was not given is white. A 3 by 3 page with 2
    // lines given, on 5 by 4 paper, has three sample pixels and two white ones in rows 0 and 1,
    // and white rows 2 and 3.
    std::string out =
        "P6\n" + std::to_string(paperWidth) + " " + std::to_string(paperHeight) + "\n255\n";
    for (unsigned y = 0; y < paperHeight; ++y) {
        for (unsigned x = 0; x < paperWidth; ++x) {
            for (unsigned c = 0; c < 3; ++c) {
                bool inside = y < page.linesGiven && x < page.width;
                // A grey value is repeated in the three channels, since the filter gets colour
                // pages only.
                unsigned channel = page.pixels == PagePixels::Grey8 ? 0 : c;
                out.push_back(static_cast<char>(inside ? Sample(x, y, channel) : 255));
            }
        }
    }
    return out;
}

// Starts the feed with a stand-in filter on paper of width x height, the job to output.
void StartStandIn(RasterFeed& feed, const std::string& program, int output, unsigned width,
                  unsigned height) {
    // The order is fixed: the folder must exist before the settings file can be written into it,
    // and Start refuses to run without a folder. A failed assertion here leaves only this helper,
    // so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    std::string error;
    ASSERT_EQ(feed.MakeJobFolder(error), 0) << error;
    qvtest::WriteFile(feed.SettingsPath(), "settings");
    FeedOptions options;
    options.program = program;
    options.paperInfoPath = "/paper/paperinfij2";
    options.settingsPath = feed.SettingsPath();
    options.outputFd = output;
    options.pageWidth = width;
    options.pageHeight = height;
    ASSERT_EQ(feed.Start(options, error), 0) << error;
}

TEST(RasterFeed, GivesTheFilterItsJobAndEveryPageAtThePapersRasterSize) {
    TempDir dir;
    std::string program = dir.WriteFile("recorder", kRecorder);
    // The feed runs the script as a program, so it needs the execute permission.
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    // The script learns from this variable where to put its records. It reaches the script through
    // the environment inherited from the test.
    ScopedEnv record("QVTEST_RECORD", dir.path());
    ScopedEnv tmp("TMPDIR", dir.path());
    // A password already in the caller's environment must be replaced by the job's own, 4711 in
    // the record below.
    ScopedEnv oldPassword("PASSWORD", "stale");
    UniqueFd output(open(dir.File("job").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));

    constexpr unsigned kPaperWidth = 5, kPaperHeight = 4;
    const PageCase pages[] = {
        {"rgb, smaller, lines missing", 3, 3, PagePixels::Rgb8, 2},
        {"grey, larger both ways", 7, 6, PagePixels::Grey8, 6},
        {"rgb, exact", 5, 4, PagePixels::Rgb8, 4},
        {"rgb, no lines", 5, 4, PagePixels::Rgb8, 0},
    };
    std::string folder;
    {
        // The inner block ends the feed's life before the last checks: the job folder must be gone
        // once the feed is destroyed. Its path is therefore kept in a string outside the block.
        RasterFeed feed;
        std::string error;
        ASSERT_EQ(feed.MakeJobFolder(error), 0) << error;
        folder = feed.jobFolder();
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // settings path lies in the job folder.
        EXPECT_EQ(feed.SettingsPath().rfind(folder + "/", 0), 0u);
        qvtest::WriteFile(feed.SettingsPath(), "settings");
        FeedOptions options;
        options.program = program;
        options.paperInfoPath = "/paper/paperinfij2";
        options.settingsPath = feed.SettingsPath();
        options.title = "Report";
        options.owner = "alice";
        options.password = "4711";
        options.outputFd = output.get();
        options.pageWidth = kPaperWidth;
        options.pageHeight = kPaperHeight;
        ASSERT_EQ(feed.Start(options, error), 0) << error;
        // The filter reads the pages as one stream, so the expected pages are joined in the order
        // they are sent.
        std::string expected;
        for (const PageCase& page : pages) {
            SCOPED_TRACE(page.name);
            ASSERT_EQ(feed.BeginPage(page.width, page.height, page.pixels, error), 0) << error;
            for (unsigned y = 0; y < page.linesGiven; ++y) {
                ASSERT_EQ(feed.WriteLine(SourceLine(page.width, y, page.pixels), error), 0)
                    << error;
            }
            // Ending the page completes it: the lines not given must still reach the filter as
            // white, or the next header would be read as pixels.
            ASSERT_EQ(feed.EndPage(error), 0) << error;
            expected += ExpectedPpm(page, kPaperWidth, kPaperHeight);
        }
        // The page without any line counts as well.
        EXPECT_EQ(feed.pagesDone(), 4);
        std::string messages;
        // The script reads until its input ends, so Finish has to end the input before it can
        // collect the status. The 3 is the script's own exit status, handed on unchanged, and
        // messages is what it wrote to its error output.
        EXPECT_EQ(feed.Finish(messages), 3);
        EXPECT_EQ(messages, "INFO: recorded\n");
        EXPECT_EQ(feed.pid(), 0);
        // Compared inside EXPECT_TRUE so that a failure prints the short text and not the raster
        // bytes.
        EXPECT_TRUE(ReadFile(dir.File("input")) == expected) << "the PPM pages differ";
    }
    // The arguments name the paper file and the settings file only; the output is handed over as a
    // descriptor.
    EXPECT_EQ(ReadFile(dir.File("argv")),
              "-pi\n/paper/paperinfij2\n-rc\n" + folder + "/job-settings\n");
    // The filter's TMPDIR is the job folder, not the folder the test had set, so its scratch files
    // go away with the job.
    EXPECT_EQ(ReadFile(dir.File("env")), "Report|alice|4711|" + folder + "\n");
    EXPECT_EQ(ReadFile(dir.File("mode")), "700\n");
    EXPECT_FALSE(qvtest::PathExists(folder)) << "the job folder stays";
}

// Pages of real width, each larger than what the feed sends at once: lines are placed across
// the sends without a byte lost, widened or padded.
TEST(RasterFeed, PagesLargerThanOneSendArriveWhole) {
    TempDir dir;
    std::string program = dir.WriteFile("recorder", kRecorder);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    ScopedEnv record("QVTEST_RECORD", dir.path());
    ScopedEnv tmp("TMPDIR", dir.path());
    UniqueFd output(open(dir.File("job").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));

    constexpr unsigned kPaperHeight = 61;
    // The widths leave line lengths that do not match the paper: a grey line of 2493 bytes becomes
    // 7440 bytes with the extra pixels cut off, and an RGB line of 7419 bytes gets 21 white bytes.
    const PageCase pages[] = {
        {"rgb, exact", kA4Width, kPaperHeight, PagePixels::Rgb8, kPaperHeight},
        {"grey, wider and taller", kA4Width + 13, kPaperHeight + 5, PagePixels::Grey8,
         kPaperHeight + 5},
        {"rgb, narrower, lines missing", kA4Width - 7, kPaperHeight, PagePixels::Rgb8, 37},
    };
    RasterFeed feed;
    std::string error;
    ASSERT_NO_FATAL_FAILURE(StartStandIn(feed, program, output.get(), kA4Width, kPaperHeight));
    std::string expected;
    for (const PageCase& page : pages) {
        SCOPED_TRACE(page.name);
        ASSERT_EQ(feed.BeginPage(page.width, page.height, page.pixels, error), 0) << error;
        for (unsigned y = 0; y < page.linesGiven; ++y) {
            ASSERT_EQ(feed.WriteLine(SourceLine(page.width, y, page.pixels), error), 0) << error;
        }
        ASSERT_EQ(feed.EndPage(error), 0) << error;
        std::string ppm = ExpectedPpm(page, kA4Width, kPaperHeight);
        // Guards the test itself: a page has 2480 * 3 * 61 = 453840 bytes and its header, which
        // must stay above 262144 for the case to cover a page sent in pieces.
        ASSERT_GT(ppm.size(), std::size_t{256} << 10);
        expected += ppm;
    }
    std::string messages;
    EXPECT_EQ(feed.Finish(messages), 3);
    const std::string input = ReadFile(dir.File("input"));
    // The sizes are compared first, because a lost or doubled byte is easier to recognise from two
    // numbers than from a failed comparison of contents.
    ASSERT_EQ(input.size(), expected.size());
    EXPECT_TRUE(input == expected) << "the PPM pages differ";
}

// Both counts start at the beginning of the page, so given includes held, and the descriptor
// supplies given - held bytes. With 2 * 7440 + 100 = 14980 bytes held of a full page of 453840,
// the pipe carries the other 438860.
struct PassCase {
    const char* name;
    bool pipe;             // the lines come from a pipe (moved by the kernel), else from a file
    std::size_t held;      // bytes the caller has read already
    std::size_t given;     // bytes of the page's lines there are at all
    RasterFeed::Pass end;  // how PassLines ends
};

// A page passed on as it comes reaches the filter byte for byte, from a pipe or from a file;
// one cut short keeps what came, its last line completed in white and the rest white.
TEST(RasterFeed, PassedPagesArriveWholeOrCompletedInWhite) {
    constexpr unsigned kPaperHeight = 61;
    constexpr std::size_t kLineBytes = std::size_t{kA4Width} * 3;
    constexpr std::size_t kPageBytes = kLineBytes * kPaperHeight;
    const PassCase cases[] = {
        {"pipe, nothing held", true, 0, kPageBytes, RasterFeed::Pass::Done},
        {"pipe, some lines and a part held", true, 2 * kLineBytes + 100, kPageBytes,
         RasterFeed::Pass::Done},
        {"file", false, 0, kPageBytes, RasterFeed::Pass::Done},
        {"pipe, cut inside a line", true, 7, 20 * kLineBytes + 5, RasterFeed::Pass::Ended},
        {"file, cut after whole lines", false, 0, 30 * kLineBytes, RasterFeed::Pass::Ended},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string program = dir.WriteFile("recorder", kRecorder);
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        ScopedEnv record("QVTEST_RECORD", dir.path());
        ScopedEnv tmp("TMPDIR", dir.path());
        UniqueFd output(open(dir.File("job").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));

        std::string lines;
        for (unsigned y = 0; y < kPaperHeight; ++y) {
            const std::vector<std::uint8_t> line = SourceLine(kA4Width, y, PagePixels::Rgb8);
            lines.append(line.begin(), line.end());
        }
        const std::string source = lines.substr(0, c.given);
        UniqueFd input;
        if (c.pipe) {
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            input.reset(ends[0]);
            // Owned by this block, so the writing end closes when the block ends. Without that, a
            // page cut short would not reach end of input, and PassLines would go on waiting for
            // the rest.
            UniqueFd writer(ends[1]);
            // The whole page fits, so no writer has to run beside the feed.
            ASSERT_GE(fcntl(writer.get(), F_SETPIPE_SZ, 1 << 20), static_cast<int>(kPageBytes));
            // The held bytes are left out here because they are handed to PassLines separately;
            // sending them twice would shift the page.
            const std::string rest = source.substr(c.held);
            ASSERT_EQ(write(writer.get(), rest.data(), rest.size()),
                      static_cast<ssize_t>(rest.size()));
        } else {
            input.reset(dir.OpenBytes("lines", source.substr(c.held)));
        }

        RasterFeed feed;
        std::string error;
        ASSERT_NO_FATAL_FAILURE(StartStandIn(feed, program, output.get(), kA4Width, kPaperHeight));
        ASSERT_EQ(feed.BeginPage(kA4Width, kPaperHeight, PagePixels::Rgb8, error), 0) << error;
        // A view into source, which outlives the call. Its length is c.held, so with nothing held
        // no byte is read through it.
        const auto* held = reinterpret_cast<const std::uint8_t*>(source.data());
        EXPECT_EQ(feed.PassLines(
                      {held, c.held}, input.get(), [] { return false; }, error),
                  c.end)
            << error;
        // Also after Ended the page is still open and must be closed properly, or the filter would
        // get an incomplete page.
        ASSERT_EQ(feed.EndPage(error), 0) << error;
        std::string messages;
        EXPECT_EQ(feed.Finish(messages), 3);

        std::string expected = "P6\n" + std::to_string(kA4Width) + " " +
                               std::to_string(kPaperHeight) + "\n255\n" + source;
        // The missing bytes are white whether the cut was inside a line or between lines, so one
        // count covers both.
        expected.append(kPageBytes - c.given, '\xff');
        const std::string got = ReadFile(dir.File("input"));
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected) << "the PPM page differs";
    }
}

// A filter that ends while a page is being moved to it, having read all it was given (the kernel
// then reports a broken pipe) or leaving some unread (a reset connection): passing fails with a
// reason, and no SIGPIPE of the kernel's move ends the caller or stays pending.
TEST(RasterFeed, PassingToAFilterThatEndsFailsWithoutASignal) {
    // A SIGPIPE that reached this process would end it.
    ASSERT_EQ(qvtest::ActionOf(getpid(), SIGPIPE), qvtest::SignalAction::Default);
    // One megabyte of a page of 2480 * 3508 * 3 = 26099520 bytes, so the filter ends far from the
    // end of the page.
    constexpr std::size_t kFirst = std::size_t{1} << 20;
    // The filter reads the header too, so its length is added to what head takes: 17 + 1048576
    // bytes. That leaves nothing unread when head ends.
    const std::string header =
        "P6\n" + std::to_string(kA4Width) + " " + std::to_string(kA4Height) + "\n255\n";
    struct EndCase {
        const char* name;
        std::string filter;
    };
    const EndCase cases[] = {
        {"everything read", "head -c " + std::to_string(header.size() + kFirst) + " >/dev/null"},
        {"nothing read", "sleep 1"},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ScopedEnv tmp("TMPDIR", dir.path());
        const std::string program = dir.WriteFile(
            "quitter", "#!/bin/sh\n" + c.filter + "\necho 'ERROR: gave up' >&2\nexit 5\n");
        ASSERT_EQ(chmod(program.c_str(), 0755), 0);
        UniqueFd output(open("/dev/null", O_WRONLY | O_CLOEXEC));
        RasterFeed feed;
        std::string error;
        ASSERT_NO_FATAL_FAILURE(StartStandIn(feed, program, output.get(), kA4Width, kA4Height));

        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        UniqueFd input(ends[0]);
        // The first megabyte, and once the filter has had time to end, more than the filter's
        // socket holds, from a thread that gives up once nobody reads.
        std::thread writer([out = ends[1], kFirst] {
            // Blocked in this thread only: its own write to a closed pipe then returns an error
            // instead of ending the process. The signal stays with this thread, so it cannot show
            // up in the check for a pending SIGPIPE below.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            const std::vector<char> block(1 << 16, '\x20');
            // 1048576 / 65536 = 16 blocks.
            for (std::size_t n = 0; n < kFirst / block.size(); ++n) {
                if (write(out, block.data(), block.size()) <= 0) {
                    break;
                }
            }
            // Longer than the one second the sleeping filter lives, so that the next bytes meet a
            // filter that has ended.
            std::this_thread::sleep_for(std::chrono::seconds(2));
            // At most 64 * 65536 bytes, or 4 megabytes. The loop stops earlier when the reading
            // end is closed and write fails.
            for (int n = 0; n < 64 && write(out, block.data(), block.size()) > 0; ++n) {
            }
            close(out);
        });
        ASSERT_EQ(feed.BeginPage(kA4Width, kA4Height, PagePixels::Rgb8, error), 0) << error;
        const RasterFeed::Pass end = feed.PassLines(
            {}, input.get(), [] { return false; }, error);
        // Has to come before the join: the writer may be blocked on a full pipe, and only closing
        // the reading end makes its write return.
        input.reset();
        writer.join();
        EXPECT_EQ(end, RasterFeed::Pass::Failed);
        EXPECT_EQ(error, "the raster filter stopped reading");
        // A blocked SIGPIPE would not end the process but would wait to be delivered. This looks
        // for such a leftover in the calling thread.
        sigset_t pending;
        sigpending(&pending);
        EXPECT_FALSE(sigismember(&pending, SIGPIPE));
        std::string messages;
        // After a failed pass, Finish must still collect the filter's own status and message.
        EXPECT_EQ(feed.Finish(messages), 5);
        EXPECT_EQ(messages, "ERROR: gave up\n");
    }
}

// A filter that stops reading for a while, its socket full: the renderer must still be able to
// write the page pipe (and find it full) rather than wait inside the kernel for the filter.
TEST(RasterFeed, AStalledFilterLeavesThePagePipeWritable) {
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.path());
    // The filter reads nothing until this file exists, so the test decides when the stall ends.
    const std::string go = dir.File("go");
    const std::string program =
        dir.WriteFile("staller", "#!/bin/sh\nwhile [ ! -e '" + go +
                                     "' ]; do sleep 0.05; done\ncat >/dev/null\nexit 0\n");
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    UniqueFd output(open("/dev/null", O_WRONLY | O_CLOEXEC));
    RasterFeed feed;
    std::string error;
    ASSERT_NO_FATAL_FAILURE(StartStandIn(feed, program, output.get(), kA4Width, kA4Height));
    ASSERT_EQ(feed.BeginPage(kA4Width, kA4Height, PagePixels::Rgb8, error), 0) << error;

    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    UniqueFd writer(ends[1]);
    // With this, a full pipe gives EAGAIN at once. A write that takes long has then waited for
    // something other than room in the pipe.
    ASSERT_EQ(fcntl(writer.get(), F_SETFL, O_NONBLOCK), 0);
    // This and end are written by the thread below, so they are read only after it has been
    // joined. error stays with the main thread.
    std::string passError;
    RasterFeed::Pass end = RasterFeed::Pass::Failed;
    // PassLines must run beside the test, since it cannot get on while the filter stalls and the
    // test has to write into the pipe meanwhile.
    std::thread passer([&feed, &end, &passError, reader = ends[0]] {
        end = feed.PassLines(
            {}, reader, [] { return false; }, passError);
        close(reader);
    });
    // Lets the filter go at the latest after this long, so that a failure does not hang.
    std::atomic<bool> released = false;
    // Waits up to 150 * 100 milliseconds, 15 seconds, or until released is set. Both ways end in
    // writing the file, so the filter is let go in either case.
    std::thread watchdog([&] {
        for (int n = 0; n < 150 && !released; ++n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        qvtest::WriteFile(go, "");
    });

    // Fill the socket and the pipe until nothing moves for half a second; no write may wait.
    const std::vector<char> block(1 << 16, '\x40');
    std::size_t written = 0;
    std::chrono::steady_clock::duration longest{};
    pollfd room{writer.get(), POLLOUT, 0};
    // The limit is half a page, 13049760 bytes, so the page stays incomplete even if the pipe
    // never fills up.
    for (bool full = false; !full && written < std::size_t{kA4Width} * kA4Height * 3 / 2;) {
        const auto before = std::chrono::steady_clock::now();
        const ssize_t n = write(writer.get(), block.data(), block.size());
        longest = std::max(longest, std::chrono::steady_clock::now() - before);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else {
            ASSERT_EQ(errno, EAGAIN);
            // One EAGAIN is not enough, as the feed may still be moving bytes to the socket. Only
            // when poll reports no room for 500 milliseconds is the pipe taken as full; otherwise
            // the loop writes on.
            full = poll(&room, 1, 500) == 0;
        }
    }
    released = true;
    EXPECT_LT(longest, std::chrono::seconds(5)) << "the pipe's writer waited for the filter";
    // Closing the writing end gives the feed its end of input. The passer can finish only after
    // that and after the watchdog has let the filter read, so both come before its join.
    writer.reset();
    watchdog.join();
    passer.join();
    // Less than a page was written, so the right end is Ended and not Done.
    EXPECT_EQ(end, RasterFeed::Pass::Ended) << passError;
    std::string messages;
    EXPECT_EQ(feed.Finish(messages), 0) << messages;
}

TEST(RasterFeed, RefusesWrongCallsWithAReason) {
    TempDir dir;
    ScopedEnv tmp("TMPDIR", dir.path());
    ScopedEnv record("QVTEST_RECORD", dir.path());
    std::string program = dir.WriteFile("recorder", kRecorder);
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    UniqueFd output(open("/dev/null", O_WRONLY));
    RasterFeed feed;
    std::string error;
    FeedOptions options;
    options.program = program;
    options.paperInfoPath = "p";
    options.settingsPath = "s";
    options.outputFd = output.get();
    options.pageWidth = 4;
    options.pageHeight = 4;
    // The options are complete, so the missing job folder is the only reason to refuse.
    EXPECT_NE(feed.Start(options, error), 0);
    EXPECT_EQ(error, "no job folder");
    ASSERT_EQ(feed.MakeJobFolder(error), 0) << error;
    EXPECT_NE(feed.BeginPage(4, 4, PagePixels::Rgb8, error), 0);
    EXPECT_EQ(error, "the raster filter is not running");

    // The feed must stay usable after a refused start: the same object starts properly further
    // down, with the same job folder.
    FeedOptions missing = options;
    missing.program = dir.File("nothing");
    EXPECT_NE(feed.Start(missing, error), 0);
    EXPECT_NE(error.find("cannot run " + missing.program), std::string::npos) << error;
    FeedOptions noSize = options;
    noSize.pageHeight = 0;
    EXPECT_NE(feed.Start(noSize, error), 0);
    EXPECT_EQ(error, "the paper has no raster size");

    ASSERT_EQ(feed.Start(options, error), 0) << error;
    // 12 bytes would be a correct colour line for paper 4 pixels wide, so only the missing page
    // makes it wrong.
    EXPECT_NE(feed.WriteLine(std::vector<std::uint8_t>(12), error), 0);
    EXPECT_EQ(error, "no page is open");
    // One line of 2 grey pixels, so a line has exactly 2 bytes. The 6 bytes tried next would be
    // its length in colour.
    ASSERT_EQ(feed.BeginPage(2, 1, PagePixels::Grey8, error), 0) << error;
    EXPECT_NE(feed.WriteLine(std::vector<std::uint8_t>(6), error), 0);
    EXPECT_EQ(error, "line of 6 bytes, expected 2");
    // Succeeds although a line was refused just before: a refused line does not use up one of the
    // page's lines.
    EXPECT_EQ(feed.WriteLine(std::vector<std::uint8_t>(2), error), 0) << error;
    EXPECT_NE(feed.WriteLine(std::vector<std::uint8_t>(2), error), 0);
    EXPECT_EQ(error, "more lines than the page has");
    std::string messages;
    // Called with the page still open. The filter is ended and its status returned all the same.
    EXPECT_EQ(feed.Finish(messages), 3);
}

// The real filter on the sample model's files, its job in a file.
struct RealJob {
    // The order of the members matters. tmp and output are built from dir, and members are
    // destroyed in reverse, so the feed goes first and can remove its job folder while the folder
    // around it still exists.
    TempDir dir;
    ScopedEnv tmp{"TMPDIR", dir.path()};
    UniqueFd output{open(dir.File("job").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
    RasterFeed feed;
    std::string folder;

    // Returns a status instead of using the ASSERT macros, which work only in functions that
    // return void. Callers check for 0 before they use the feed.
    int Start(const std::string& settings) {
        std::string error;
        if (feed.MakeJobFolder(error) != 0) {
            ADD_FAILURE() << error;
            return 1;
        }
        folder = feed.jobFolder();
        // The settings come from the caller, so a test can start the filter with a file it will
        // reject.
        qvtest::WriteFile(feed.SettingsPath(), settings);
        FeedOptions options;
        options.program = kRasterfilter;
        options.paperInfoPath = kData + "/paperinfij2";
        options.settingsPath = feed.SettingsPath();
        options.title = "T";
        options.owner = "o";
        options.outputFd = output.get();
        options.pageWidth = kA4Width;
        options.pageHeight = kA4Height;
        int result = feed.Start(options, error);
        EXPECT_EQ(result, 0) << error;
        return result;
    }
    // Reads the file through its path, separately from the descriptor the filter writes to.
    std::string Job() const { return ReadFile(dir.File("job")); }
};

// The end of a job in printer job language, with T being the title that Start sets; the two must
// stay the same.
const std::string kFooter = "\x1b%-12345X@PJL EOJ NAME=\"T\"\r\n\x1b%-12345X";

// Needs an open grey page as wide as A4 with at least this many lines left. The value 90 is not
// white, so the page has something to print.
void WriteGreyLines(RasterFeed& feed, unsigned lines) {
    std::vector<std::uint8_t> line(kA4Width, 90);
    std::string error;
    for (unsigned y = 0; y < lines; ++y) {
        ASSERT_EQ(feed.WriteLine(line, error), 0) << error;
    }
}

TEST(RasterFeed, CancelInTheMiddleOfAPageEndsTheJobWithPaddingAndFooter) {
    RealJob job;
    ASSERT_EQ(job.Start(ReadFile(kData + "/qvpw5100rc")), 0);
    std::string error;
    ASSERT_EQ(job.feed.BeginPage(kA4Width, kA4Height, PagePixels::Grey8, error), 0) << error;
    WriteGreyLines(job.feed, kA4Height / 2);
    // Wait until the filter is inside the page.
    pid_t pid = job.feed.pid();
    // The filter's handling of SIGTERM shows where it is: caught inside a page, ignored between
    // pages. Cancelling before this point could end the job in another way, so the test waits for
    // it.
    ASSERT_TRUE(qvtest::WaitForAction(pid, SIGTERM, qvtest::SignalAction::Caught, 20000));
    std::string messages;
    // The status 0 means the filter ended by itself after the signal and was not killed by it.
    EXPECT_EQ(job.feed.Cancel(messages), 0) << messages;
    EXPECT_EQ(job.feed.pid(), 0);
    // Signal 0 is not delivered and only asks whether the process exists. The ID was saved earlier
    // because the feed reports 0 after Cancel.
    EXPECT_NE(kill(pid, 0), 0) << "the filter is still there";
    std::string out = job.Job();
    // The file must end in the padding followed by the footer, so the job is closed for the
    // printer although half of the page is missing.
    EXPECT_TRUE(out.ends_with(std::string(kPaddingBytes, '\0') + kFooter));
    EXPECT_NE(job.feed.WriteLine(std::vector<std::uint8_t>(kA4Width), error), 0);
}

TEST(RasterFeed, CancelBetweenPagesEndsTheJobNormally) {
    RealJob job;
    ASSERT_EQ(job.Start(ReadFile(kData + "/qvpw5100rc")), 0);
    std::string error;
    ASSERT_EQ(job.feed.BeginPage(kA4Width, kA4Height, PagePixels::Grey8, error), 0) << error;
    // All lines of the page are given, so the cancellation finds no page half sent.
    WriteGreyLines(job.feed, kA4Height);
    ASSERT_EQ(job.feed.EndPage(error), 0) << error;
    // Wait until the filter has sent the page and waits for the next.
    ASSERT_TRUE(
        qvtest::WaitForAction(job.feed.pid(), SIGTERM, qvtest::SignalAction::Ignored, 20000));
    std::string messages;
    EXPECT_EQ(job.feed.Cancel(messages), 0) << messages;
    EXPECT_NE(messages.find("INFO: The printer is ready to print."), std::string::npos) << messages;
    std::string out = job.Job();
    EXPECT_TRUE(out.ends_with(kFooter));
    // The same ending with padding in front would mean that the filter was still inside a page.
    EXPECT_FALSE(out.ends_with(std::string(kPaddingBytes, '\0') + kFooter));
}

TEST(RasterFeed, AFailingFilterGivesItsStatusAndMessageAndNeverASignal) {
    RealJob job;
    // These settings are read by the filter itself, so Start succeeds and the failure shows only
    // later.
    ASSERT_EQ(job.Start("Copies=1\n[pw5100]\n"), 0);
    std::string error;
    // The filter ends before it reads: sending fails with a reason, the test process lives on.
    int sent = job.feed.BeginPage(kA4Width, kA4Height, PagePixels::Rgb8, error);
    std::vector<std::uint8_t> line(kA4Width * 3, 0);
    // When the filter ends is not known, so the failure may appear at BeginPage, at some line or
    // at EndPage. The loop stops at the first error, and the checks below apply to whichever call
    // met it.
    for (unsigned y = 0; sent == 0 && y < kA4Height; ++y) {
        sent = job.feed.WriteLine(line, error);
    }
    if (sent == 0) {
        sent = job.feed.EndPage(error);
    }
    EXPECT_NE(sent, 0);
    EXPECT_EQ(error, "the raster filter stopped reading");
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    std::string messages;
    // Finish gives the filter's own status and message, which tell more than the failed write.
    EXPECT_EQ(job.feed.Finish(messages), 5);
    EXPECT_EQ(messages, "Error: invalid printer name at rc-file !!\n");
    // The filter gave up before it wrote any part of a job.
    EXPECT_TRUE(job.Job().empty());
}

// The caller of a feed, in a child process: starts the real filter, gives it half a page, reports
// the filter's process ID and waits to be killed.
[[noreturn]] void FeedHalfAPageAndWait(int output, int report) {
    // Runs in a forked child, so failures leave through _exit: it skips the exit handlers and
    // buffered output copied from the test process. The different codes tell the failed steps
    // apart.
    RasterFeed feed;
    std::string error;
    if (feed.MakeJobFolder(error) != 0) {
        _exit(2);
    }
    qvtest::WriteFile(feed.SettingsPath(), ReadFile(kData + "/qvpw5100rc"));
    FeedOptions options;
    options.program = kRasterfilter;
    options.paperInfoPath = kData + "/paperinfij2";
    options.settingsPath = feed.SettingsPath();
    options.title = "T";
    options.owner = "o";
    options.outputFd = output;
    options.pageWidth = kA4Width;
    options.pageHeight = kA4Height;
    std::vector<std::uint8_t> line(kA4Width, 90);
    if (feed.Start(options, error) != 0 ||
        feed.BeginPage(kA4Width, kA4Height, PagePixels::Grey8, error) != 0) {
        _exit(3);
    }
    for (unsigned y = 0; y < kA4Height / 2; ++y) {
        if (feed.WriteLine(line, error) != 0) {
            _exit(4);
        }
    }
    // Sent only after half the page has been written, so the parent's read also tells it that the
    // job is under way.
    const pid_t filter = feed.pid();
    if (write(report, &filter, sizeof filter) != static_cast<ssize_t>(sizeof filter)) {
        _exit(5);
    }
    // pause returns after a handled signal, so it is called again. The function never returns,
    // which also means the feed's destructor does not run and cannot do the cleaning up.
    for (;;) {
        pause();
    }
}

// A caller killed in the middle of a page: the filter ends the job as a cancellation would
// (padding and footer) and the job folder goes, although nobody is left to clean up.
TEST(RasterFeed, CallerKilledInsideAPageEndsTheJobAsCancelledAndRemovesTheFolder) {
    TempDir dir;
    ScopedEnv tmp{"TMPDIR", dir.path()};
    UniqueFd output{open(dir.File("job").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)};
    // The processes the killed caller leaves come back to this one, which waits for them.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t caller = fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
        close(report[0]);
        FeedHalfAPageAndWait(output.get(), report[1]);
    }
    // The parent must close its copy of the writing end. Otherwise its read would wait for ever if
    // the child ended without reporting.
    close(report[1]);
    pid_t filter = 0;
    const ssize_t got = read(report[0], &filter, sizeof filter);
    close(report[0]);
    // The child may still be alive, so it is killed before the assertion leaves the test.
    if (got != static_cast<ssize_t>(sizeof filter)) {
        kill(caller, SIGKILL);
    }
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof filter)) << "the caller could not start the job";
    // Waits until the filter is inside the page, because the padding checked below belongs to a
    // job broken off there.
    EXPECT_TRUE(qvtest::WaitForAction(filter, SIGTERM, qvtest::SignalAction::Caught, 20000));
    // SIGKILL cannot be caught, so the caller gets no chance to end the filter or remove the
    // folder.
    kill(caller, SIGKILL);
    // Collects the caller by its own ID, so that the loop below meets only the processes it left
    // behind.
    ASSERT_EQ(waitpid(caller, nullptr, 0), caller);

    // The filter and the folder's keeper end by themselves.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int left = 0;
    // A negative result means no child is left, which is the wanted end. Zero means some are still
    // running, so the loop waits 20 milliseconds and asks again until the limit. A process ID
    // means one has ended, and the next is asked for at once.
    for (;;) {
        const pid_t ended = waitpid(-1, nullptr, WNOHANG);
        if (ended < 0) {
            break;
        }
        if (ended == 0) {
            if (std::chrono::steady_clock::now() > limit) {
                left = 1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The setting belongs to the whole process and is taken back, so later tests do not inherit
    // processes.
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    // Only after a timeout: the filter is killed and the remaining processes are waited for, so
    // that none runs on into the next test.
    if (left != 0) {
        kill(filter, SIGKILL);
        while (waitpid(-1, nullptr, 0) > 0) {
        }
    }
    EXPECT_EQ(left, 0) << "a process of the job is still running";
    const std::string job = ReadFile(dir.File("job"));
    EXPECT_TRUE(job.ends_with(std::string(kPaddingBytes, '\0') + kFooter)) << job.size();
    std::vector<std::string> entries;
    // The job folder was made under TMPDIR, which is this folder, so only the output file may be
    // left in it.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        entries.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(entries, std::vector<std::string>{"job"});
}

TEST(RasterFeed, CancelBeforeAnyPageLeavesNothing) {
    RealJob job;
    ASSERT_EQ(job.Start(ReadFile(kData + "/qvpw5100rc")), 0);
    std::string messages;
    // 128 plus the signal number is the usual way to report a process ended by a signal, here 128
    // + 15 = 143. With no page begun, the filter does not catch SIGTERM and has written nothing.
    EXPECT_EQ(job.feed.Cancel(messages), 128 + SIGTERM);
    EXPECT_TRUE(job.Job().empty());
}

}  // namespace
