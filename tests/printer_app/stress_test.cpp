// A busy office in a few rounds: clients printing PDF, JPEG, PNG and PWG raster at once, jobs
// canceled before they start and while they print, Get-Jobs while finished jobs have the state
// saved. The server must stay up, print one job at a time, end every job, and every printed job
// must be a well-formed printer job.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/printer_app/app_harness.h"
#include "tests/support/files.h"
#include "tests/support/pwg_writer.h"

namespace qvapptest {
namespace {

// Drives one server from several threads and then judges the outcome from three sides: the final
// state of each job, the output file it left and the server's log. Render and Raster make the
// documents, client threads submit them and note the result in a Submitted record, and the main
// thread walks the records once the clients have been joined. OverlapsInLog replays the log's
// start and end events to find two jobs printing together. The first test mixes formats, cancels
// and polling; the second sends equal jobs at once to an idle printer.
const std::string kPrinter = "office";

struct Document {
    const char* kind;
    const char* format;
    std::string bytes;
};

// The defaults stand for a job that was never answered: -1 is not IPP_STATUS_OK, so such a record
// fails the status check. The title ties the record to its output file, and its suffix selects the
// checks.
struct Submitted {
    std::string title;
    int jobId = 0;
    int status = -1;
    bool cancel = false;  // canceled by the test (before it starts or while it prints)
};

// device is a complete Ghostscript option such as "-sDEVICE=jpeg". Only the first page is
// rendered, which is why the stress test may expect exactly one page in each printed job.
std::string Render(const qvtest::TempDir& dir, const char* device, const std::string& name) {
    const std::string path = dir.File(name);
    EXPECT_EQ(
        qvtest::RunProgram({RequireProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", device,
                            "-r40", "-dLastPage=1", "-sOutputFile=" + path, e2e::kTestPage})
            .status,
        0);
    return qvtest::ReadFile(path);
}

std::string Raster() {
    std::vector<std::uint8_t> pixels(240 * 320 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Each value is repeated for five bytes while a pixel has three, so neighbouring pixels
        // differ in colour: the first is 0,0,0 and the second 0,0,1. The mask starts again at 0
        // after 1280 bytes.
        pixels[i] = static_cast<std::uint8_t>((i / 5) & 0xff);
    }
    qvtest::PwgPage page;
    page.width = 240;
    page.height = 320;
    page.paperWidth = 58;
    page.paperHeight = 77;
    page.pixels = pixels;
    const auto bytes = qvtest::CupsWritePwg(std::span(&page, 1));
    EXPECT_TRUE(bytes.has_value());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Job starts and ends in the server's log, in order: a job starting while another prints is two
// jobs on one printer.
std::string OverlapsInLog(const std::string& log, int* started) {
    // current is the job now printing, 0 for none. The result is empty when the order is right,
    // otherwise one line per problem. *started is only added to, so the caller sets it to 0 first.
    std::string problems;
    int current = 0;
    std::map<int, int> starts;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find("[Job ");
        if (at == std::string::npos) {
            continue;
        }
        // "[Job " is five characters long and atoi stops at the bracket. In "[Job 12] Starting
        // print job." the number is 12, and the event begins two places after the bracket, past
        // the space.
        const int job = std::atoi(line.c_str() + at + 5);
        const std::string_view event = std::string_view(line).substr(line.find(']', at) + 2);
        if (event == "Starting print job.") {
            ++*started;
            if (current != 0) {
                problems += "job " + std::to_string(job) + " started while job " +
                            std::to_string(current) + " printed\n";
            }
            if (++starts[job] > 1) {
                problems += "job " + std::to_string(job) + " started twice\n";
            }
            // Set even after an overlap was reported, so that later lines are compared with the
            // newest job.
            current = job;
        } else if (event.starts_with("Completed, job-impressions") ||
                   event.starts_with("Canceled, job-impressions") ||
                   event.starts_with("Aborted, job-impressions")) {
            if (current == job) {
                current = 0;
            } else if (current != 0) {
                // An end event while no job is current is passed over; it counts as a problem only
                // when a different job is printing.
                problems += "job " + std::to_string(job) + " ended while job " +
                            std::to_string(current) + " printed\n";
            }
        }
    }
    return problems;
}

TEST(PrinterAppStress, ConcurrentClientsCancelsAndStateSaves) {
    qvtest::TempDir dir;
    AppServer server(dir);
    // The job events only: Get-Jobs at debug level would have the log rotated away.
    ASSERT_TRUE(server.Start({"log-level=info"})) << qvtest::ReadFile(dir.File("server.err"));
    const qvtest::ProgramResult add =
        server.Run({"add", "-d", kPrinter, "-v", "file://" + server.outFolder(), "-m", kDriver});
    ASSERT_EQ(add.status, 0) << add.err;
    const std::string uri = server.PrinterUri(kPrinter);

    const std::vector<Document> documents = {
        {"pdf", "application/pdf", Render(dir, "-sDEVICE=pdfwrite", "doc.pdf")},
        {"jpeg", "image/jpeg", Render(dir, "-sDEVICE=jpeg", "doc.jpg")},
        {"png", "image/png", Render(dir, "-sDEVICE=png16m", "doc.png")},
        {"pwg", "image/pwg-raster", Raster()},
    };
    constexpr int kRounds = 3;
    constexpr int kClients = 4;

    // Guards submitted, which all clients of a round append to. The poller shares only the two
    // atomics with the other threads.
    std::mutex lock;
    std::vector<Submitted> submitted;
    std::atomic<bool> polling{true};
    std::atomic<int> listings{0};
    // Get-Jobs all the time, while finished jobs have the state saved.
    std::thread poller([&] {
        while (polling) {
            ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                         uri.c_str());
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
            IppPtr response = IppRequest(uri, request);
            if (response && ippGetStatusCode(response.get()) == IPP_STATUS_OK) {
                ++listings;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            // round and c are copied because the loops change them while the threads run; the rest
            // is shared by reference and outlives the join.
            clients.emplace_back([&, round, c] {
                // Shifts the formats by one each round, so every round sends all four. The last
                // client gets pwg in round 0, pdf in round 1 and jpeg in round 2, hence it cancels
                // in the last two only.
                const Document& doc = documents[(round + c) % documents.size()];
                Submitted job;
                job.title = "r" + std::to_string(round) + "c" + std::to_string(c) + "-" + doc.kind;
                // The last client holds its job and cancels it before it can start; raster is
                // printed as it arrives, held or not.
                job.cancel = c == kClients - 1 && std::string_view(doc.kind) != "pwg";
                const SendResult sent = PrintBytes(uri, doc.format, doc.bytes, job.title, 60000,
                                                   job.cancel ? "indefinite" : "");
                job.jobId = sent.jobId;
                job.status = sent.status;
                if (job.cancel && sent.status == IPP_STATUS_OK) {
                    EXPECT_EQ(CancelJob(uri, job.jobId), IPP_STATUS_OK);
                }
                // Taken only for the append; held during the submission, it would make the clients
                // print one after the other.
                std::lock_guard guard(lock);
                submitted.push_back(job);
            });
        }
        // And one PDF canceled once it prints.
        Submitted late;
        late.title = "r" + std::to_string(round) + "-canceled-pdf";
        late.cancel = true;
        const SendResult sent = PrintBytes(uri, "application/pdf", documents[0].bytes, late.title);
        late.jobId = sent.jobId;
        late.status = sent.status;
        // Waits while the job is pending or held. IPP numbers the ended states above processing,
        // so the loop also stops for a job that finished between two looks.
        for (JobStatus s = GetJob(uri, late.jobId);
             sent.status == IPP_STATUS_OK && s.state < IPP_JSTATE_PROCESSING;
             s = GetJob(uri, late.jobId)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (sent.status == IPP_STATUS_OK) {
            // The result is not checked: the job may have completed in the meantime, and then
            // there is nothing to cancel.
            CancelJob(uri, late.jobId);
        }
        for (std::thread& t : clients) {
            t.join();
        }
        // No lock is needed here, as the clients that share the vector have just been joined.
        submitted.push_back(late);
    }

    int completed = 0;
    for (const Submitted& job : submitted) {
        SCOPED_TRACE(job.title);
        if (job.status == IPP_STATUS_ERROR_BUSY) {
            // Raster is printed as it arrives: refused while another job prints.
            EXPECT_TRUE(job.title.ends_with("-pwg"));
            continue;
        }
        ASSERT_EQ(job.status, IPP_STATUS_OK);
        const JobStatus end = WaitForJobEnd(uri, job.jobId, 120000);
        const std::string out = JobOutput(server.outFolder(), job.title);
        if (job.cancel && job.title.ends_with("-canceled-pdf")) {
            // Canceled while printing, or it had ended already.
            EXPECT_TRUE(end.state == IPP_JSTATE_CANCELED || end.state == IPP_JSTATE_COMPLETED)
                << end.state;
        } else if (job.cancel) {
            EXPECT_EQ(end.state, IPP_JSTATE_CANCELED) << end.message;
            EXPECT_FALSE(qvtest::PathExists(out));
        } else {
            EXPECT_EQ(end.state, IPP_JSTATE_COMPLETED) << end.message;
        }
        if (end.state != IPP_JSTATE_COMPLETED) {
            continue;
        }
        ++completed;
        e2e::JobParts parts;
        std::vector<e2e::PwgPageHeader> headers;
        std::vector<e2e::Page> pages;
        std::string problem;
        // The expected footer is made from this job's own title, so output belonging to another
        // job does not pass.
        ASSERT_TRUE(
            e2e::SplitJob(qvtest::ReadFile(out), e2e::FooterWithTitle(job.title), &parts, &problem))
            << problem;
        ASSERT_TRUE(e2e::DecodePwg(parts.raster, &headers, &pages, &problem)) << problem;
        EXPECT_EQ(pages.size(), 1u);
    }
    // The poller must be told to stop and be joined before the server is stopped and before the
    // locals it refers to go away.
    polling = false;
    poller.join();
    EXPECT_GT(listings.load(), 0);
    EXPECT_TRUE(Answers(uri));
    int started = 0;
    const std::string log = server.Log();
    EXPECT_EQ(OverlapsInLog(log, &started), "");
    EXPECT_GT(completed, 0);
    // At least and not equal: a job canceled while printing has started but is not counted as
    // completed.
    EXPECT_GE(started, completed) << log.size() << " bytes of log";
    EXPECT_TRUE(server.StopWithin(10000));
}

// Spooled documents arriving together at an idle printer: each submission looks for a job to
// start, and only one of them may start one.
TEST(PrinterAppStress, SimultaneousSubmissionsStartOneJobAtATime) {
    qvtest::TempDir dir;
    AppServer server(dir);
    ASSERT_TRUE(server.Start({"log-level=info"})) << qvtest::ReadFile(dir.File("server.err"));
    const qvtest::ProgramResult add =
        server.Run({"add", "-d", kPrinter, "-v", "file://" + server.outFolder(), "-m", kDriver});
    ASSERT_EQ(add.status, 0) << add.err;
    const std::string uri = server.PrinterUri(kPrinter);
    const std::string jpeg = Render(dir, "-sDEVICE=jpeg", "doc.jpg");

    constexpr int kRounds = 3;
    constexpr int kClients = 5;
    int completed = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Sized in advance, so each thread writes its own element and no lock is needed; the
        // values are read after the join.
        std::vector<int> jobs(kClients, 0);
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, round, c] {
                const SendResult sent = PrintBytes(
                    uri, "image/jpeg", jpeg, "s" + std::to_string(round) + "-" + std::to_string(c));
                EXPECT_EQ(sent.status, IPP_STATUS_OK);
                jobs[c] = sent.jobId;
            });
        }
        for (std::thread& t : clients) {
            t.join();
        }
        for (int c = 0; c < kClients; ++c) {
            const JobStatus end = WaitForJobEnd(uri, jobs[c], 60000);
            EXPECT_EQ(end.state, IPP_JSTATE_COMPLETED) << end.message;
            completed += end.state == IPP_JSTATE_COMPLETED;
        }
        ASSERT_TRUE(Answers(uri));
    }
    int started = 0;
    EXPECT_EQ(OverlapsInLog(server.Log(), &started), "");
    // Nothing is canceled here, so each start must have its completion: 15 of each when all three
    // rounds of five succeed.
    EXPECT_EQ(started, completed);
    EXPECT_TRUE(server.StopWithin(10000));
}

}  // namespace
}  // namespace qvapptest
