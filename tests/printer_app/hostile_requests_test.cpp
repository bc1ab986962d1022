// Requests a print server meets from broken or hostile clients: documents it cannot print,
// images that are not what they claim, device scans without a DNS-SD daemon, raster refused as
// busy while the state is saved, and a saved job it cannot print. Each is answered or ends its
// job, and the server keeps answering and stops on SIGTERM.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/printer_app/app_harness.h"
#include "tests/support/files.h"
#include "tests/support/pwg_writer.h"

namespace qvapptest {
namespace {

const std::string kPrinter = "office";

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xff);
    }
    return bytes;
}

// Garbage after a magic number, so that only the decoder can tell.
std::string Garbage(std::string_view magic, std::size_t size, unsigned seed) {
    return std::string(magic) + RandomBytes(size - magic.size(), seed);
}

std::string SmallPwg(unsigned seed) {
    std::vector<std::uint8_t> pixels(300 * 420 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>((i / 7 + seed) & 0xff);
    }
    qvtest::PwgPage page;
    page.width = 300;
    page.height = 420;
    page.bytesPerPixel = 3;
    page.paperWidth = 72;
    page.paperHeight = 101;
    page.pixels = pixels;
    const auto bytes = qvtest::CupsWritePwg(std::span(&page, 1));
    EXPECT_TRUE(bytes.has_value());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

class HostileRequests : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Start()) << qvtest::ReadFile(dir_.File("server.err"));
        const qvtest::ProgramResult add = server_.Run(
            {"add", "-d", kPrinter, "-v", "file://" + server_.outFolder(), "-m", kDriver});
        ASSERT_EQ(add.status, 0) << add.err;
    }

    std::string Uri() const { return server_.PrinterUri(kPrinter); }

    // The server is still up and prints a small raster job after whatever came before.
    void ExpectStillPrints(const std::string& title) {
        ASSERT_TRUE(Answers(Uri())) << server_.Log();
        const SendResult sent = PrintBytes(Uri(), "image/pwg-raster", SmallPwg(1), title);
        ASSERT_EQ(sent.status, IPP_STATUS_OK);
        const JobStatus end = WaitForJobEnd(Uri(), sent.jobId, 60000);
        EXPECT_EQ(end.state, IPP_JSTATE_COMPLETED) << end.message;
    }

    qvtest::TempDir dir_;
    AppServer server_{dir_};
};

TEST_F(HostileRequests, DocumentsThatCannotBePrintedAreRefusedOrAborted) {
    // A real PNG cut short: its header reads, its image data ends early.
    const std::string png = dir_.File("photo.png");
    ASSERT_EQ(qvtest::RunProgram({RequireProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                  "-sDEVICE=png16m", "-r30", "-dLastPage=1", "-sOutputFile=" + png,
                                  e2e::kTestPage})
                  .status,
              0);
    const std::string wholePng = qvtest::ReadFile(png);
    ASSERT_GT(wholePng.size(), 1000u);

    struct Case {
        const char* name;
        const char* format;  // empty: none sent
        std::string document;
        ipp_status_t refusal;  // IPP_STATUS_OK: accepted, and the job must end aborted
    };
    const Case cases[] = {
        {"plain text", "text/plain", "Hello, printer.\n",
         IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED},
        {"octet-stream garbage", "application/octet-stream", RandomBytes(4096, 1),
         IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED},
        {"garbage, no format", "", RandomBytes(4096, 2),
         IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED},
        {"unknown format", "application/x-unheard-of", "%PDF-1.4\n",
         IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED},
        {"garbage PNG", "image/png", Garbage("\x89PNG\r\n\x1a\n", 5000, 3), IPP_STATUS_OK},
        {"text as PNG", "image/png", "not an image at all\n", IPP_STATUS_OK},
        {"truncated PNG", "image/png", wholePng.substr(0, wholePng.size() / 2), IPP_STATUS_OK},
        {"garbage JPEG", "image/jpeg", Garbage("\xff\xd8\xff\xe0", 5000, 4), IPP_STATUS_OK},
        {"garbage auto-typed as PNG", "application/octet-stream",
         Garbage("\x89PNG\r\n\x1a\n", 5000, 5), IPP_STATUS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SendResult sent = PrintBytes(Uri(), c.format, c.document, "hostile");
        EXPECT_EQ(sent.status, c.refusal);
        if (c.refusal == IPP_STATUS_OK && sent.status == IPP_STATUS_OK) {
            // A decoder that never ends keeps the job processing for ever.
            const JobStatus end = WaitForJobEnd(Uri(), sent.jobId, 30000);
            EXPECT_EQ(end.state, IPP_JSTATE_ABORTED) << end.message;
        }
        ASSERT_TRUE(Answers(Uri())) << server_.Log();
    }
    ExpectStillPrints("after-hostile");
    EXPECT_TRUE(server_.StopWithin(10000));
}

TEST_F(HostileRequests, DeviceScansWithoutADnsSdDaemonFailQuietly) {
    // The test machine runs no Avahi daemon (CI neither); with one the scan simply finds devices.
    // Both are administration: without the login nothing would be scanned.
    const WebResponse page = WebPage(server_.port(), "/addprinter", "", server_.AdminAuth());
    EXPECT_EQ(page.status, HTTP_STATUS_OK);
    EXPECT_TRUE(Answers(Uri())) << server_.Log();

    ipp_t* request = ippNewRequest(static_cast<ipp_op_t>(0x402b));  // PAPPL-Find-Devices
    const std::string system = "ipp://127.0.0.1:" + std::to_string(server_.port()) + "/ipp/system";
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, system.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 "alice");
    IppPtr response = IppRequest(system, request, server_.AdminAuth());
    ASSERT_TRUE(response != nullptr);
    EXPECT_NE(ippGetStatusCode(response.get()), IPP_STATUS_ERROR_NOT_AUTHENTICATED);
    EXPECT_TRUE(Answers(Uri())) << server_.Log();

    // The sub-command scans in its own process.
    const qvtest::ProgramResult devices = server_.Run({"devices"});
    EXPECT_TRUE(devices.exited) << "signal " << devices.signal << "\n" << devices.err;
    EXPECT_TRUE(Answers(Uri()));
    ExpectStillPrints("after-scans");
    EXPECT_TRUE(server_.StopWithin(10000));
}

// Raster documents are printed as they arrive; while one prints, the next is refused as busy.
// Each refusal and each finished job changes the state, which is saved meanwhile.
TEST_F(HostileRequests, RasterRefusedAsBusyDuringStateSavesDoesNotDeadlock) {
    constexpr int kClients = 8;
    constexpr int kJobsEach = 10;
    std::vector<std::string> documents;
    for (unsigned i = 0; i < 4; ++i) {
        documents.push_back(SmallPwg(i));
    }
    std::atomic<int> answered{0};
    std::atomic<int> printed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&, c] {
            for (int j = 0; j < kJobsEach; ++j) {
                const SendResult sent =
                    PrintBytes(Uri(), "image/pwg-raster", documents[(c + j) % documents.size()],
                               "busy-" + std::to_string(c) + "-" + std::to_string(j), 10000);
                if (sent.status >= 0) {
                    ++answered;
                }
                if (sent.status == IPP_STATUS_OK) {
                    ++printed;
                }
            }
        });
    }
    for (std::thread& t : clients) {
        t.join();
    }
    EXPECT_EQ(answered.load(), kClients * kJobsEach);
    EXPECT_GT(printed.load(), 0);
    EXPECT_TRUE(Answers(Uri()));
    EXPECT_TRUE(server_.StopWithin(10000)) << "SIGTERM did not end the server";
}

// A job saved with a format nothing prints (a state file from an older version, or a hand-edited
// one) is aborted after the restart instead of taking the server down each time.
TEST_F(HostileRequests, SavedJobInAFormatNothingPrintsIsAbortedAfterRestart) {
    const std::string pdf = dir_.WriteFile("held.pdf", "%PDF-1.4\n%%EOF\n");
    const std::string test = R"({
  NAME "held"
  OPERATION Print-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name alice
  ATTR name job-name "held"
  ATTR mimeMediaType document-format application/pdf
  GROUP job-attributes-tag
  ATTR keyword job-hold-until indefinite
  FILE $filename
  STATUS successful-ok
  EXPECT job-id
})";
    const qvtest::ProgramResult held = RunIpptool(dir_, Uri(), test, pdf);
    ASSERT_EQ(held.status, 0) << held.out;
    const int jobId = JobIdFromIpptool(held.out);
    ASSERT_GT(jobId, 0);
    ASSERT_EQ(GetJob(Uri(), jobId).state, IPP_JSTATE_HELD);
    // A finished job has the state saved, the held one with it.
    ExpectStillPrints("before-restart");
    ASSERT_TRUE(server_.StopWithin(10000));

    const std::string statePath = dir_.File("state/quorvel-printer-app.state");
    std::string state = qvtest::ReadFile(statePath);
    const std::string pdfFormat = "format=\"application/pdf\"";
    const std::size_t at = state.find(pdfFormat);
    ASSERT_NE(at, std::string::npos) << state;
    state.replace(at, pdfFormat.size(), "format=\"text/plain\"");
    std::ofstream(statePath, std::ios::trunc) << state;

    ASSERT_TRUE(server_.Start()) << qvtest::ReadFile(dir_.File("server.err"));
    ipp_t* release = ippNewRequest(IPP_OP_RELEASE_JOB);
    ippAddString(release, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, Uri().c_str());
    ippAddInteger(release, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(release, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 "alice");
    IppPtr released = IppRequest(Uri(), release);
    ASSERT_TRUE(released != nullptr);
    EXPECT_EQ(ippGetStatusCode(released.get()), IPP_STATUS_OK);
    const JobStatus end = WaitForJobEnd(Uri(), jobId, 30000);
    EXPECT_EQ(end.state, IPP_JSTATE_ABORTED) << end.message;
    ASSERT_TRUE(Answers(Uri())) << qvtest::ReadFile(dir_.File("server.err"));
    ExpectStillPrints("after-restart");
    EXPECT_TRUE(server_.StopWithin(10000));
}

}  // namespace
}  // namespace qvapptest
