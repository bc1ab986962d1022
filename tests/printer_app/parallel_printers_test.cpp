// Two printers of one application print at the same time: each job works on a settings record
// of its own, so neither waits for the other and neither sees the other's settings.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

using e2e::Page;

constexpr int kWaitMilliseconds = 60000;

// A printer on 127.0.0.1 that takes its connection only when released. Until then the sender's
// writes stall once the socket buffers are full, so a job with more data than they hold stays
// in the middle of its page.
class HeldPrinter {
  public:
    HeldPrinter() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
            listen(listener_, 1) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
    }
    ~HeldPrinter() {
        if (reader_.joinable()) {
            reader_.join();
        }
        if (listener_ >= 0) {
            close(listener_);
        }
    }
    HeldPrinter(const HeldPrinter&) = delete;
    HeldPrinter& operator=(const HeldPrinter&) = delete;

    int port() const { return port_; }
    std::string uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }

    // Takes the connection and reads it to its end in the background.
    void Release() {
        reader_ = std::thread([this] {
            pollfd wait{listener_, POLLIN, 0};
            if (poll(&wait, 1, kWaitMilliseconds) != 1) {
                return;
            }
            const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) {
                return;
            }
            std::vector<char> block(1 << 16);
            for (;;) {
                pollfd more{connection, POLLIN, 0};
                if (poll(&more, 1, kWaitMilliseconds) != 1) {
                    break;
                }
                const ssize_t n = read(connection, block.data(), block.size());
                if (n <= 0) {
                    break;
                }
                data_.append(block.data(), static_cast<std::size_t>(n));
            }
            close(connection);
        });
    }
    // Everything the job sent, once the sender has closed the connection.
    std::string Received() {
        if (reader_.joinable()) {
            reader_.join();
        }
        return data_;
    }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread reader_;
    std::string data_;
};

// A page of noise: it does not compress, so its job is far larger than the socket buffers.
Page Noise(unsigned width, unsigned height, unsigned channels, std::uint32_t seed) {
    Page page;
    page.width = width;
    page.height = height;
    page.channels = channels;
    page.pixels.resize(static_cast<std::size_t>(width) * height * channels);
    std::uint32_t state = seed;
    for (std::uint8_t& byte : page.pixels) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return page;
}

std::string WritePwg(const qvtest::TempDir& dir, const std::string& name, const Page& page) {
    qvtest::PwgPage pwg;
    pwg.width = page.width;
    pwg.height = page.height;
    pwg.bytesPerPixel = page.channels;
    pwg.paperWidth = page.width * 72 / 300;
    pwg.paperHeight = page.height * 72 / 300;
    pwg.pixels = page.pixels;
    const auto bytes = qvtest::CupsWritePwg(std::span<const qvtest::PwgPage>(&pwg, 1));
    EXPECT_TRUE(bytes.has_value());
    return dir.WriteFile(name, bytes ? std::string(bytes->begin(), bytes->end()) : "");
}

// The rasterfilter processes the server runs now.
int RunningFilters(pid_t server) {
    int count = 0;
    for (const pid_t child : ChildrenOf(server)) {
        const std::string comm = qvtest::ReadFile("/proc/" + std::to_string(child) + "/comm");
        count += comm == "rasterfilter\n" ? 1 : 0;
    }
    return count;
}

const char* const kA4 = R"(  ATTR collection media-col {
    MEMBER collection media-size {
      MEMBER integer x-dimension 21000
      MEMBER integer y-dimension 29700
    }
  }
)";

struct ParallelJob {
    std::string printer;
    std::string title;
    std::string attributes;
    bool grey;
    Page input;
    std::string file;
    int jobId = 0;
};

TEST(ParallelPrinters, TwoPrintersPrintAtTheSameTimeEachWithItsOwnSettings) {
    RequireProgram("ipptool");
    qvtest::TempDir dir;
    AppServer server(dir);
    ASSERT_TRUE(server.Start()) << qvtest::ReadFile(dir.File("server.err"));
    HeldPrinter devices[2];
    ParallelJob jobs[2] = {
        {"left", "colour-job", std::string(kA4) + "  ATTR keyword print-color-mode color\n", false,
         Noise(2480, 3508, 3, 1), "", 0},
        {"right", "grey-job",
         std::string(kA4) + "  ATTR keyword print-color-mode monochrome\n"
                            "  ATTR keyword sides two-sided-long-edge\n",
         true, Noise(2480, 3508, 3, 2), "", 0},
    };
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(devices[i].port(), 0);
        const qvtest::ProgramResult add =
            server.Run({"add", "-d", jobs[i].printer, "-v", devices[i].uri(), "-m", kDriver});
        ASSERT_EQ(add.status, 0) << add.err;
        jobs[i].file = WritePwg(dir, jobs[i].title + ".pwg", jobs[i].input);
    }
    // A raster job may be printed while it is still being sent, so each is sent from a thread
    // of its own, with its own request file.
    qvtest::TempDir requests[2];
    std::vector<std::thread> senders;
    for (int i = 0; i < 2; ++i) {
        senders.emplace_back([&, i] {
            jobs[i].jobId =
                SubmitWithIpptool(requests[i], server.PrinterUri(jobs[i].printer), jobs[i].title,
                                  "image/pwg-raster", jobs[i].attributes, jobs[i].file);
        });
    }

    // Neither device reads yet, so each filter stays in its page until released: both are
    // alive at once only when the two jobs run side by side.
    int most = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (most < 2 && std::chrono::steady_clock::now() < deadline) {
        most = std::max(most, RunningFilters(server.pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(most, 2) << server.Log();
    for (HeldPrinter& device : devices) {
        device.Release();
    }
    for (std::thread& sender : senders) {
        sender.join();
    }

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(jobs[i].title);
        ASSERT_NE(jobs[i].jobId, 0);
        const std::string received = devices[i].Received();
        const JobStatus status =
            WaitForJobEnd(server.PrinterUri(jobs[i].printer), jobs[i].jobId, kWaitMilliseconds);
        ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message << "\n" << server.Log();
        e2e::JobParts parts;
        std::vector<e2e::PwgPageHeader> headers;
        std::vector<Page> pages;
        std::string problem;
        ASSERT_TRUE(e2e::SplitJob(received, e2e::FooterWithTitle(jobs[i].title), &parts, &problem))
            << problem << " (" << received.size() << " bytes)";
        ASSERT_TRUE(e2e::DecodePwg(parts.raster, &headers, &pages, &problem)) << problem;
        const char* const mode =
            jobs[i].grey ? "@PJL SET RENDERMODE=GRAYSCALE\n" : "@PJL SET RENDERMODE=COLOR\n";
        const char* const duplex = jobs[i].grey ? "@PJL SET DUPLEX=ON\n" : "@PJL SET DUPLEX=OFF\n";
        EXPECT_NE(parts.header.find(mode), std::string::npos) << parts.header;
        EXPECT_NE(parts.header.find(duplex), std::string::npos) << parts.header;
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(
            e2e::ComparePages(e2e::ExpectedPage(jobs[i].input, false, jobs[i].grey), pages[0]), "");
    }
}

}  // namespace
}  // namespace qvapptest
