// Hostile and broken jobs against a private server: each is refused or failed with a clear
// message, never printed as if whole, and the server still answers after it. Also the job time
// limit, private printing's hold key and the device getting the job as it comes.

#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/printer_app/app_harness.h"
#include "tests/support/descriptors.h"
#include "tests/support/files.h"
#include "tests/support/filter_hold.h"
#include "tests/support/pwg_writer.h"

namespace qvapptest {
namespace {

const std::string kPrinter = "office";

std::vector<std::uint8_t> Grey(unsigned width, unsigned height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<std::uint8_t>((i * 7 + i / width * 3) % 251);
    }
    return pixels;
}

std::string PwgBytes(const std::vector<std::uint8_t>& pixels, unsigned width, unsigned height,
                     int pages) {
    std::vector<qvtest::PwgPage> pwg(static_cast<std::size_t>(pages));
    for (qvtest::PwgPage& page : pwg) {
        page.width = width;
        page.height = height;
        page.bytesPerPixel = 1;
        page.paperWidth = 595;
        page.paperHeight = 842;
        page.pixels = pixels;
    }
    const auto bytes = qvtest::CupsWritePwg(pwg);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// A PWG raster whose only page header is as given, followed by a little data.
std::string PwgWithHeader(const qvtest::TempDir& dir, const std::string& name, const char* type,
                          unsigned width, unsigned height) {
    const std::string path = dir.File(name);
    qvtest::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    cups_raster_t* raster = cupsRasterOpen(fd.get(), CUPS_RASTER_WRITE_PWG);
    cups_page_header2_t header;
    cupsRasterInitPWGHeader(&header, pwgMediaForPWG("iso_a4_210x297mm"), type, 300, 300,
                            "one-sided", nullptr);
    header.cupsWidth = width;
    header.cupsHeight = height;
    header.cupsBytesPerLine = (width * header.cupsBitsPerPixel + 7) / 8;
    header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = 1;
    EXPECT_TRUE(cupsRasterWriteHeader2(raster, &header));
    if (header.cupsBytesPerLine <= 4096) {
        std::vector<std::uint8_t> line(header.cupsBytesPerLine, 0x55);
        for (unsigned y = 0; y < height; ++y) {
            cupsRasterWritePixels(raster, line.data(), header.cupsBytesPerLine);
        }
    }
    cupsRasterClose(raster);
    return path;
}

struct Document {
    std::string format;
    std::string path;
};

struct HostileJob {
    const char* name;
    // The document, made in the test's folder.
    std::function<Document(const qvtest::TempDir&)> document;
    // Job attributes beyond the job name.
    std::function<void(ipp_t*)> attributes;
    int state;            // the job's end
    const char* message;  // part of its job-state-message; empty: none asked for
    const char* pjl;      // a line the printer must get; empty: none
    const char* absent;   // text the printer must not get; empty: none
};
void PrintTo(const HostileJob& c, std::ostream* os) {
    *os << c.name;
}

Document APage(const qvtest::TempDir& dir) {
    return {"image/pwg-raster", dir.WriteFile("page.pwg", PwgBytes(Grey(2480, 60), 2480, 60, 1))};
}

// A printer of the model that prints into one file in the server's out folder: the file.
std::string AddFilePrinter(const AppServer& server) {
    const std::string output = server.outFolder() + "/one.prn";
    qvtest::WriteFile(output, "");
    EXPECT_EQ(server.Run({"add", "-d", kPrinter, "-v", "file://" + output, "-m", kDriver}).status,
              0);
    return output;
}

void HoldKeyText(ipp_t* request, const char* key) {
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_TEXT, "quorvel-hold-key", nullptr, key);
}

const HostileJob kHostileJobs[] = {
    {"HoldKeyAsInteger", APage,
     [](ipp_t* r) { ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "quorvel-hold-key", 4711); },
     IPP_JSTATE_COMPLETED, "", "@PJL SET HOLDKEY=4711", ""},
    {"HoldKeyWithLeadingZeros", APage, [](ipp_t* r) { HoldKeyText(r, "0042"); },
     IPP_JSTATE_COMPLETED, "", "@PJL SET HOLDKEY=0042", ""},
    {"OneBitRaster",
     [](const qvtest::TempDir& dir) {
         return Document{"image/pwg-raster", PwgWithHeader(dir, "black1.pwg", "black_1", 2480, 40)};
     },
     [](ipp_t*) {}, IPP_JSTATE_ABORTED, "is not 8-bit raster", "", "@PJL SET HOLD"},
    {"HugeWidth",
     [](const qvtest::TempDir& dir) {
         return Document{"image/pwg-raster",
                         PwgWithHeader(dir, "wide.pwg", "sgray_8", 100'000'000, 2)};
     },
     [](ipp_t*) {}, IPP_JSTATE_ABORTED, "100000000 pixels wide", "", "@PJL SET HOLD"},
    {"RasterEndingInsideThePage2",
     [](const qvtest::TempDir& dir) {
         const std::vector<std::uint8_t> pixels = Grey(2480, 200);
         const std::string one = PwgBytes(pixels, 2480, 200, 1);
         const std::string two = PwgBytes(pixels, 2480, 200, 2);
         // The first page whole, the second one's header and a few bytes of its lines.
         return Document{"image/pwg-raster",
                         dir.WriteFile("cut.pwg", two.substr(0, one.size() + 1796 + 40))};
     },
     [](ipp_t*) {}, IPP_JSTATE_ABORTED, "ends inside page 2", "", ""},
};

class HostileJobs : public testing::TestWithParam<HostileJob> {
  protected:
    void SetUp() override {
        RequireProgram("ipptool");
        ASSERT_TRUE(server_.Start()) << qvtest::ReadFile(dir_.File("server.err"));
        const qvtest::ProgramResult add = server_.Run(
            {"add", "-d", kPrinter, "-v", "file://" + server_.outFolder(), "-m", kDriver});
        ASSERT_EQ(add.status, 0) << add.err;
    }
    qvtest::TempDir dir_;
    AppServer server_{dir_};
};

TEST_P(HostileJobs, EndAsExpectedAndTheServerAnswers) {
    const HostileJob& c = GetParam();
    const std::string uri = server_.PrinterUri(kPrinter);
    const Document document = c.document(dir_);
    IppPtr response = PrintFile(uri, c.name, c.attributes, document.format, document.path);
    ASSERT_TRUE(response) << "no answer";
    const int jobId = ippGetInteger(ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), 0);
    ASSERT_GT(jobId, 0) << ippErrorString(ippGetStatusCode(response.get()));
    const JobStatus end = WaitForJobEnd(uri, jobId, 60000);
    EXPECT_EQ(end.state, c.state) << end.message;
    EXPECT_NE(end.message.find(c.message), std::string::npos) << end.message;

    const std::string job = qvtest::ReadFile(JobOutput(server_.outFolder(), c.name));
    if (*c.pjl != '\0') {
        EXPECT_NE(job.find("@PJL SET HOLD=STORE\n"), std::string::npos);
        EXPECT_NE(job.find(std::string(c.pjl) + "\n"), std::string::npos) << job.substr(0, 600);
    }
    if (*c.absent != '\0') {
        EXPECT_EQ(job.find(c.absent), std::string::npos) << job.substr(0, 600);
    }

    IppPtr printer = GetPrinterAttributes(uri);
    ASSERT_TRUE(printer) << "the server does not answer";
    EXPECT_EQ(ippGetStatusCode(printer.get()), IPP_STATUS_OK);
    EXPECT_EQ(kill(server_.pid(), 0), 0);
    // The next job still prints.
    const Document page = APage(dir_);
    IppPtr nextResponse = PrintFile(uri, "next", {}, page.format, page.path);
    ASSERT_TRUE(nextResponse);
    const int nextId =
        ippGetInteger(ippFindAttribute(nextResponse.get(), "job-id", IPP_TAG_INTEGER), 0);
    EXPECT_EQ(WaitForJobEnd(uri, nextId, 60000).state, IPP_JSTATE_COMPLETED);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileJobs, testing::ValuesIn(kHostileJobs),
                         [](const testing::TestParamInfo<HostileJob>& info) {
                             return std::string(info.param.name);
                         });

// PDF jobs cancelled as soon as they are taken: each ends cancelled (or done, when it was
// quicker), and the server lives on.
TEST_F(HostileJobs, PdfCancelledAtOnce) {
    const std::string uri = server_.PrinterUri(kPrinter);
    const std::string pdf = dir_.File("page.pdf");
    ASSERT_EQ(
        qvtest::RunProgram({RequireProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                            "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf, "-c", "showpage showpage"})
            .status,
        0);
    std::vector<int> ids;
    for (int round = 0; round < 150; ++round) {
        IppPtr response =
            PrintFile(uri, "cancelled-" + std::to_string(round), {}, "application/pdf", pdf);
        ASSERT_TRUE(response) << "round " << round << ": no answer";
        const int id =
            ippGetInteger(ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), 0);
        ASSERT_GT(id, 0);
        ipp_t* cancel = ippNewRequest(IPP_OP_CANCEL_JOB);
        ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddInteger(cancel, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
        ippAddString(cancel, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     "alice");
        ASSERT_TRUE(IppRequest(uri, cancel)) << "round " << round << ": the server is gone";
        ids.push_back(id);
    }
    for (const int id : ids) {
        const JobStatus end = WaitForJobEnd(uri, id, 60000);
        EXPECT_TRUE(end.state == IPP_JSTATE_CANCELED || end.state == IPP_JSTATE_COMPLETED)
            << "job " << id << ": " << end.state << " " << end.message;
    }
    EXPECT_TRUE(GetPrinterAttributes(uri)) << "the server does not answer";
    EXPECT_EQ(kill(server_.pid(), 0), 0);
}

// The hold key is no printer setting: no default for it, nothing on the defaults page.
TEST_F(HostileJobs, HoldKeyIsNoPrinterDefault) {
    IppPtr printer = GetPrinterAttributes(server_.PrinterUri(kPrinter));
    ASSERT_TRUE(printer);
    EXPECT_EQ(ippFindAttribute(printer.get(), "quorvel-hold-key-default", IPP_TAG_ZERO), nullptr);
    const std::string page =
        WebRequest(server_.port(), "/" + kPrinter + "/printing", "", server_.AdminAuth());
    ASSERT_NE(page.find("print-color-mode"), std::string::npos) << page.substr(0, 400);
    EXPECT_EQ(page.find("quorvel-hold-key"), std::string::npos);
}

// A job that runs past the time limit is stopped: the filter is held inside a page, the limit
// passes, the filter is told to end, and the job ends aborted with the reason.
TEST(JobTimeLimit, AJobPastTheLimitIsAborted) {
    RequireProgram("ipptool");
    qvtest::TempDir dir;
    AppServer server(dir);
    ASSERT_TRUE(server.Start({"max-job-time=2"})) << qvtest::ReadFile(dir.File("server.err"));
    ASSERT_EQ(
        server.Run({"add", "-d", kPrinter, "-v", "file://" + server.outFolder(), "-m", kDriver})
            .status,
        0);
    const std::string uri = server.PrinterUri(kPrinter);
    const std::vector<std::uint8_t> pixels = Grey(2480, 3508);
    const std::string pwg = dir.WriteFile("slow.pwg", PwgBytes(pixels, 2480, 3508, 3));
    // The document goes in from a thread: PAPPL streams raster while it prints.
    IppPtr response;
    std::thread submit([&] { response = PrintFile(uri, "slow", {}, "image/pwg-raster", pwg); });
    qvtest::FilterHold hold;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!hold.held() && std::chrono::steady_clock::now() < limit) {
        hold.CatchInsideAPage(ChildrenOf(server.pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool held = hold.held();
    const bool signalled = held && hold.ReleaseOnceSignalled(SIGTERM, 30000);
    submit.join();
    ASSERT_TRUE(held) << "no filter inside a page";
    EXPECT_TRUE(signalled) << "the filter was not told to end";
    ASSERT_TRUE(response);
    const int id = ippGetInteger(ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), 0);
    const JobStatus end = WaitForJobEnd(uri, id, 60000);
    EXPECT_EQ(end.state, IPP_JSTATE_ABORTED) << end.message;
    EXPECT_NE(end.message.find("longer than the 2 seconds"), std::string::npos) << end.message;
    EXPECT_EQ(ChildrenOf(server.pid()), std::vector<pid_t>{});
}

// A job name longer than any file name and full of control bytes: the job prints, and the
// printer's job header gets the name cleaned and shortened.
TEST(LongJobName, IsCleanedAndShortenedForThePrinter) {
    RequireProgram("ipptool");
    qvtest::TempDir dir;
    AppServer server(dir);
    ASSERT_TRUE(server.Start()) << qvtest::ReadFile(dir.File("server.err"));
    const std::string output = AddFilePrinter(server);
    const std::string uri = server.PrinterUri(kPrinter);
    const std::string name =
        std::string(40, 'a') + "\r\n@PJL SET HOLD=OFF\n" + std::string(300, 'b');
    const Document page = APage(dir);
    IppPtr response = PrintFile(uri, name, {}, page.format, page.path);
    ASSERT_TRUE(response);
    const int id = ippGetInteger(ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), 0);
    ASSERT_GT(id, 0) << ippErrorString(ippGetStatusCode(response.get()));
    const JobStatus end = WaitForJobEnd(uri, id, 60000);
    ASSERT_EQ(end.state, IPP_JSTATE_COMPLETED) << end.message;
    const std::string job = qvtest::ReadFile(output);
    const std::string cleaned = std::string(40, 'a') + "@PJL SET HOLD=OFF" + std::string(300, 'b');
    const std::string shortened = cleaned.substr(0, 80);
    EXPECT_NE(job.find("@PJL SET JOBNAME=\"" + shortened + "\"\n"), std::string::npos)
        << job.substr(0, 800);
    EXPECT_EQ(job.find("\n@PJL SET HOLD=OFF\n@PJL SET HOLD=OFF"), std::string::npos);
}

// The device gets what the filter sends as it comes: the start of a job, smaller than PAPPL's
// write buffer, reaches it while the filter still works on the page.
TEST(DeviceOutput, GetsTheStartOfTheJobWhileTheFilterWorks) {
    RequireProgram("ipptool");
    qvtest::TempDir dir;
    const std::string root = dir.File("Printers");
    std::filesystem::copy(kPrintersRoot, root, std::filesystem::copy_options::recursive);
    const std::string filter = root + "/pw5100/inf/rasterfilter";
    const std::string release = dir.File("release");
    ASSERT_TRUE(std::filesystem::remove(filter));
    qvtest::WriteFile(filter,
                      "#!/bin/sh\nprintf 'start of the job'\nwhile [ ! -e '" + release +
                          "' ]; do sleep 0.05; done\ncat >/dev/null\nprintf ', the rest'\n");
    ASSERT_EQ(chmod(filter.c_str(), 0755), 0);
    AppServer server(dir);
    server.printersRoot = root;
    ASSERT_TRUE(server.Start()) << qvtest::ReadFile(dir.File("server.err"));
    const std::string output = AddFilePrinter(server);
    const std::string uri = server.PrinterUri(kPrinter);
    const Document page = APage(dir);
    // The document goes in from a thread: PAPPL answers a raster job once it has printed it.
    IppPtr response;
    std::thread submit(
        [&] { response = PrintFile(uri, "first bytes", {}, page.format, page.path); });
    std::string early;
    for (int waited = 0; waited < 20000 && early.empty(); waited += 20) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        early = qvtest::ReadFile(output);
    }
    qvtest::WriteFile(release, "");
    submit.join();
    EXPECT_EQ(early, "start of the job");
    ASSERT_TRUE(response);
    const int id = ippGetInteger(ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), 0);
    ASSERT_GT(id, 0) << ippErrorString(ippGetStatusCode(response.get()));
    const JobStatus end = WaitForJobEnd(uri, id, 60000);
    EXPECT_EQ(end.state, IPP_JSTATE_COMPLETED) << end.message;
    EXPECT_EQ(qvtest::ReadFile(output), "start of the job, the rest");
}

// A job name longer than a file name may be, with a slash and a shell expansion, printed to a
// folder: the file is named after the job, cleaned and shortened, and the queue moves on.
TEST(LongJobName, ToAFolderPrintsAndTheQueueMovesOn) {
    RequireProgram("ipptool");
    qvtest::TempDir dir;
    AppServer server(dir);
    ASSERT_TRUE(server.Start()) << qvtest::ReadFile(dir.File("server.err"));
    ASSERT_EQ(
        server.Run({"add", "-d", kPrinter, "-v", "file://" + server.outFolder(), "-m", kDriver})
            .status,
        0);
    const std::string uri = server.PrinterUri(kPrinter);
    const std::string name = "../x/$(touch " + dir.File("pwned") + ")" + std::string(300, 'n');
    const Document page = APage(dir);
    std::vector<int> ids;
    for (const std::string& title : {name, std::string("after")}) {
        IppPtr response = PrintFile(uri, title, {}, page.format, page.path);
        ASSERT_TRUE(response);
        ids.push_back(
            ippGetInteger(ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), 0));
        ASSERT_GT(ids.back(), 0) << ippErrorString(ippGetStatusCode(response.get()));
    }
    for (const int id : ids) {
        const JobStatus end = WaitForJobEnd(uri, id, 30000);
        EXPECT_EQ(end.state, IPP_JSTATE_COMPLETED) << "job " << id << ": " << end.message;
    }
    const std::vector<std::string> files = qvtest::ListFolder(server.outFolder());
    ASSERT_EQ(files.size(), 2u);
    const std::string first = "job" + std::to_string(ids[0]) + "-.._x_$(touch ";
    EXPECT_TRUE(files[0].starts_with(first) || files[1].starts_with(first))
        << files[0] << " " << files[1];
    for (const std::string& file : files) {
        EXPECT_LE(file.size(), 255u);
        EXPECT_FALSE(qvtest::ReadFile(server.outFolder() + "/" + file).empty()) << file;
    }
    EXPECT_FALSE(qvtest::PathExists(dir.File("pwned")));
    EXPECT_FALSE(qvtest::PathExists(dir.File("x")));
}

}  // namespace
}  // namespace qvapptest
