// The printer application's standard sub-commands against a running server (status, options,
// jobs, cancel, delete), PostScript documents, and a printer on a socket: device.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "printer_app/model_caps.h"
#include "spool_common/media_names.h"
#include "spool_common/model_data.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/local_printer.h"
#include "tests/printer_app/app_harness.h"
#include "tests/support/files.h"
#include "tests/support/pwg_writer.h"
#include "tests/support/signal_state.h"

namespace qvapptest {
namespace {

// Runs the printer application's sub-commands against a live server and checks both what they
// print and what IPP requests to the same server report. Each test starts with its own server and
// a file: printer named by this constant, whose finished jobs are looked up by title in the
// server's output folder. Jobs go in through the submit sub-command or through ipptool, and
// printing continues after either returns, so WaitForJobEnd has to come before a job's output is
// read. The PostScript and socket tests then split that output into header, raster and footer, and
// compare the parts with a separate rendering or with a second copy of the job.
const std::string kPrinter = "office";

// Three pages, each with its own marks, so that a lost or repeated page shows.
const char kPostScript[] = R"(%!PS-Adobe-3.0
%%Pages: 3
/Helvetica findfont 40 scalefont setfont
%%Page: 1 1
1 0 0 setrgbcolor 50 50 200 300 rectfill 0 setgray 60 700 moveto (One) show
showpage
%%Page: 2 2
0 0.5 1 setrgbcolor 300 100 150 500 rectfill 0 setgray 60 700 moveto (Two) show
showpage
%%Page: 3 3
0.4 setgray 100 400 300 100 rectfill 0 setgray 60 700 moveto (Three) show
showpage
%%EOF
)";

class Subcommands : public testing::Test {
  protected:
    // A fatal failure here, or in the AddPrinter call, keeps the test body from running, so the
    // tests can rely on a running server, the "office" printer and a loaded model.
    void SetUp() override {
        RequireProgram("ipptool");
        ASSERT_TRUE(server_.Start()) << qvtest::ReadFile(dir_.File("server.err"));
        AddPrinter(kPrinter, "file://" + server_.outFolder());
        std::string error;
        ASSERT_EQ(qvspool::LoadModelData(kPrintersRoot, "pw5100", model_, error), 0) << error;
    }

    // The ASSERT needs a void function and leaves only this helper: a test that calls it goes on
    // after a failed "add".
    void AddPrinter(const std::string& name, const std::string& device) {
        const qvtest::ProgramResult add =
            server_.Run({"add", "-d", name, "-v", device, "-m", kDriver});
        ASSERT_EQ(add.status, 0) << add.err;
    }

    std::string Uri() const { return server_.PrinterUri(kPrinter); }

    // A one-page PWG raster document.
    std::string SmallPage() {
        // Three bytes a pixel with no padding between rows: 600 * 800 * 3 = 1,440,000 bytes.
        std::vector<std::uint8_t> pixels(600u * 800u * 3u);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // Each value fills seven bytes and the pattern wraps after 251 values. A row is 1800
            // bytes, so the second row starts with (1800 / 7) % 251 = 6 where the first starts
            // with 0, and a shifted or repeated row would show.
            pixels[i] = static_cast<std::uint8_t>((i / 7) % 251);
        }
        qvtest::PwgPage page;
        page.width = 600;
        page.height = 800;
        page.bytesPerPixel = 3;
        // Keeps the proportions of the pixels: 600 / 144 and 800 / 192 are both 25 / 6, the same
        // scale across and down.
        page.paperWidth = 144;
        page.paperHeight = 192;
        page.pixels = pixels;
        const std::vector<qvtest::PwgPage> pages{page};
        const auto bytes = qvtest::CupsWritePwg(pages);
        // Fatal assertions do not compile in a function that returns a value. If writing the
        // raster fails, the test is marked failed and continues with an empty file.
        EXPECT_TRUE(bytes.has_value());
        return dir_.WriteFile("page.pwg",
                              bytes ? std::string(bytes->begin(), bytes->end()) : std::string());
    }

    std::string Photo() {
        const std::string photo = dir_.File("photo.jpg");
        // Renders only the first page of the shared test page, so a submitted photo is one page
        // per copy.
        EXPECT_EQ(qvtest::RunProgram({RequireProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                      "-sDEVICE=jpeg", "-r150", "-dLastPage=1",
                                      "-sOutputFile=" + photo, e2e::kTestPage})
                      .status,
                  0);
        return photo;
    }

    // The "submit" sub-command; the job id it reports ("office-7").
    int Submit(const std::vector<std::string>& options, const std::string& file) {
        // The options go between the fixed arguments and the file name, which has to stay last.
        std::vector<std::string> args{"submit", "-d", kPrinter};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(file);
        const qvtest::ProgramResult r = server_.Run(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::string prefix = kPrinter + "-";
        // From "office-12\n" this skips the seven characters of "office-" and reads 12, stopping
        // at the line end. Any other output gives 0, which callers check for as "no job".
        return r.out.starts_with(prefix) ? std::atoi(r.out.c_str() + prefix.size()) : 0;
    }

    // The "jobs" sub-command: job id to the rest of its line.
    std::vector<std::pair<int, std::string>> Jobs() {
        const qvtest::ProgramResult r = server_.Run({"jobs", "-d", kPrinter});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::pair<int, std::string>> jobs;
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            int id = 0;
            // A line that does not begin with a number, such as a heading or a message, is left
            // out. The text stored for a job is its full line, id included.
            if (words >> id) {
                jobs.emplace_back(id, line);
            }
        }
        return jobs;
    }

    // Runs "jobs" anew on each call, so the line shows the state at that moment. A job that is not
    // listed gives an empty line, in which HasWord finds nothing.
    std::string JobsLine(int id) {
        for (const auto& [jobId, line] : Jobs()) {
            if (jobId == id) {
                return line;
            }
        }
        return {};
    }

    // Has to stay declared before server_, which is built from it and must be destroyed before the
    // folder is.
    qvtest::TempDir dir_;
    AppServer server_{dir_};
    qvspool::ModelData model_;
};

// Compares whole words between white space, so "pending" is not found in a line that says
// "pending-held", and a job name is not matched by a part of it.
bool HasWord(const std::string& line, const std::string& word) {
    std::istringstream words(line);
    std::string w;
    while (words >> w) {
        if (w == word) {
            return true;
        }
    }
    return false;
}

TEST_F(Subcommands, StatusAndOptionsDescribeTheRunningServer) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"status"}, {"status", "-d", kPrinter}}) {
        const qvtest::ProgramResult status = server_.Run(args);
        EXPECT_EQ(status.status, 0) << status.err;
        EXPECT_TRUE(status.out.starts_with("Running, idle")) << status.out;
    }

    const qvtest::ProgramResult options = server_.Run({"options", "-d", kPrinter});
    ASSERT_EQ(options.status, 0) << options.err;
    IppPtr attrs = GetPrinterAttributes(Uri());
    ASSERT_TRUE(attrs);
    // Every value the printer offers, the default marked; nothing else.
    std::vector<std::string> media;
    // Papers of the model can share one PWG name. Each name is kept once, because the lists are
    // later compared with duplicates counted.
    for (const qvspool::PaperSize& paper : model_.papers) {
        if (std::find(media.begin(), media.end(), qvspool::PwgMediaName(paper)) == media.end()) {
            media.push_back(qvspool::PwgMediaName(paper));
        }
    }
    struct Case {
        std::string name;
        std::vector<std::string> values;
        std::string defaultValue;
    };
    // The media types come from the server's own attributes, so comparing them with the listing
    // only shows that the two agree. The other rows are fixed here or come from the model data.
    const Case cases[] = {
        {"media", media, "iso_a4_210x297mm"},
        {"media-type", Strings(attrs.get(), "media-type-supported"), "stationery"},
        {"media-source", {"auto", "tray-1", "tray-2", "by-pass-tray", "manual"}, "auto"},
        {"print-color-mode", {"auto", "color", "monochrome"}, "auto"},
        {"print-quality", {"draft", "normal", "high"}, "normal"},
    };
    // Ties the server's media types to the model by their number. The index 1 means the
    // "media-type" row, so it has to follow if the rows are reordered.
    ASSERT_EQ(cases[1].values.size(), model_.Find("MediaType")->choices.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> listed;
        std::string marked;
        std::istringstream lines(options.out);
        std::string line;
        // The "=" keeps one option from matching another that begins with the same name: "-o
        // media=" is not found in a line with "-o media-type=".
        const std::string start = "-o " + c.name + "=";
        while (std::getline(lines, line)) {
            const std::size_t at = line.find(start);
            if (at == std::string::npos) {
                continue;
            }
            // The value ends at the first white space. From "-o media=iso_a4_210x297mm (default)"
            // the listed value is iso_a4_210x297mm, and the rest of the line marks it as the
            // default.
            std::istringstream rest(line.substr(at + start.size()));
            std::string value;
            rest >> value;
            listed.push_back(value);
            if (line.find("(default)") != std::string::npos) {
                marked = value;
            }
        }
        std::vector<std::string> expected = c.values;
        // Sorting both sides leaves the order of the listing open, while a missing, extra or
        // repeated value still fails the comparison.
        std::sort(expected.begin(), expected.end());
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, expected) << options.out;
        EXPECT_EQ(marked, c.defaultValue);
    }
}

TEST_F(Subcommands, ShutdownEndsTheServer) {
    // The signal that wakes the server's loop does not end it by itself.
    kill(server_.pid(), SIGHUP);
    const qvtest::ProgramResult running = server_.Run({"status"});
    EXPECT_TRUE(running.out.starts_with("Running")) << running.out << running.err;

    const qvtest::ProgramResult end = server_.Shutdown(20000);
    // Both parts are needed: a server ended by a signal has not exited by itself, and a plain exit
    // can still carry an error status.
    EXPECT_TRUE(end.exited && end.status == 0)
        << "status " << end.status << ", signal " << end.signal;
    const qvtest::ProgramResult status = server_.Run({"status"});
    EXPECT_EQ(status.out, "Server is not running.\n") << status.err;
    EXPECT_FALSE(WaitForPort(server_.port(), 200));
}

TEST_F(Subcommands, JobsListsHeldAndFinishedJobsAndCancelEndsAHeldOne) {
    // PAPPL 1.3 prints PWG and Apple raster as it arrives, holds or not: the held job is a photo.
    const int held =
        Submit({"-o", "job-hold-until=indefinite", "-o", "job-name=kept-back"}, Photo());
    // Submitted after the held photo and expected to finish, which also shows that a held job does
    // not block the ones behind it.
    const int done = Submit({"-o", "job-name=printed"}, SmallPage());
    ASSERT_NE(held, 0);
    ASSERT_NE(done, 0);
    // Without this wait the job could still be printing when the list is read, and "completed"
    // would be missing from its line.
    ASSERT_EQ(WaitForJobEnd(Uri(), done, 60000).state, IPP_JSTATE_COMPLETED);

    struct Case {
        int id;
        const char* state;
        const char* name;
    };
    for (const Case& c :
         {Case{held, "pending-held", "kept-back"}, {done, "completed", "printed"}}) {
        const std::string line = JobsLine(c.id);
        EXPECT_TRUE(HasWord(line, c.state) && HasWord(line, c.name)) << c.id << ": " << line;
    }

    const qvtest::ProgramResult cancel =
        server_.Run({"cancel", "-d", kPrinter, "-j", std::to_string(held)});
    ASSERT_EQ(cancel.status, 0) << cancel.err;
    // Read once, without waiting: a job that never started has nothing to wind down, so it must be
    // canceled as soon as the command returns.
    EXPECT_EQ(GetJob(Uri(), held).state, IPP_JSTATE_CANCELED);
    EXPECT_TRUE(HasWord(JobsLine(held), "canceled")) << JobsLine(held);
    // No output file may exist under the held job's title, which shows that neither the hold nor
    // the cancel let it print.
    EXPECT_FALSE(qvtest::PathExists(JobOutput(server_.outFolder(), "kept-back")));
    // A job that is not there cannot be cancelled.
    EXPECT_NE(server_.Run({"cancel", "-d", kPrinter, "-j", "999"}).status, 0);
}

TEST_F(Subcommands, CancelEndsAPrintingAndAQueuedJobAndLeavesNoFilter) {
    // A photo in forty copies keeps the printer busy; the next job waits behind it (raster would
    // be refused while the printer is busy). PAPPL 1.3's "-n" does not reach the job: copies=.
    const std::string photo = Photo();
    const int printing = Submit({"-o", "copies=40", "-o", "job-name=long"}, photo);
    const int queued = Submit({"-o", "job-name=waiting"}, photo);
    ASSERT_NE(printing, 0);
    ASSERT_NE(queued, 0);
    // Looks for the filter every 20 ms for up to 60 seconds. Cancelling before it runs would test
    // a waiting job instead of a printing one, so the assertion after the loop stops the test if
    // no filter was seen.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool filterRuns = false;
    while (!filterRuns && std::chrono::steady_clock::now() < end) {
        for (const pid_t pid : ChildrenOf(server_.pid())) {
            filterRuns = filterRuns || qvtest::ProcessName(pid) == "rasterfilter";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(filterRuns) << "the long job never started its filter";
    EXPECT_EQ(GetJob(Uri(), queued).state, IPP_JSTATE_PENDING);

    // The waiting job is cancelled first. In the other order, ending the long job would free the
    // printer, and the second photo could start printing and leave the output file that must not
    // exist below.
    for (const int id : {queued, printing}) {
        const qvtest::ProgramResult cancel =
            server_.Run({"cancel", "-d", kPrinter, "-j", std::to_string(id)});
        EXPECT_EQ(cancel.status, 0) << cancel.err;
    }
    const JobStatus one = WaitForJobEnd(Uri(), printing, 30000);
    EXPECT_EQ(one.state, IPP_JSTATE_CANCELED) << one.message;
    // The printer got a clean end after fewer pages than asked for.
    const std::string job = qvtest::ReadFile(JobOutput(server_.outFolder(), "long"));
    EXPECT_TRUE(job.ends_with(e2e::FooterWithTitle("long"))) << job.size() << " bytes";
    std::size_t pages = 0;
    // Counts the pages by the "PwgRaster" text in the output. Moving on by one character after
    // each hit keeps the same one from being found again.
    for (std::size_t at = job.find("PwgRaster"); at != std::string::npos;
         at = job.find("PwgRaster", at + 1)) {
        ++pages;
    }
    EXPECT_GT(pages, 0u);
    // Forty copies of a one-page photo would give 40 pages. A count from 1 to 39 shows that
    // printing had begun and that the cancel cut it short.
    EXPECT_LT(pages, 40u);
    EXPECT_EQ(WaitForJobEnd(Uri(), queued, 30000).state, IPP_JSTATE_CANCELED);
    EXPECT_FALSE(qvtest::PathExists(JobOutput(server_.outFolder(), "waiting")));
    // Only meaningful once both jobs have ended, hence after the two waits: until then a filter
    // process or its temporary files may rightly be there.
    EXPECT_EQ(ChildrenOf(server_.pid()), std::vector<pid_t>{});
    EXPECT_EQ(qvtest::ListFolder(dir_.File("state/tmp")), std::vector<std::string>{});
    EXPECT_TRUE(HasWord(JobsLine(printing), "canceled")) << JobsLine(printing);
}

TEST_F(Subcommands, DeleteRemovesThePrinter) {
    // A printer added while the server runs, and one the server read from its saved state.
    struct Case {
        const char* name;
        bool restart;
    };
    for (const Case& c : {Case{"added-now", false}, {"from-state", true}}) {
        SCOPED_TRACE(c.name);
        AddPrinter(c.name, "file://" + server_.outFolder());
        if (c.restart) {
            // The restart makes the server load the new printer from what it saved, so the delete
            // below acts on a printer that was not added in this run of the server.
            server_.Stop();
            ASSERT_TRUE(server_.Start());
        }
        const qvtest::ProgramResult del = server_.Run({"delete", "-d", c.name});
        EXPECT_EQ(del.status, 0) << del.err;
        const qvtest::ProgramResult printers = server_.Run({"printers"});
        EXPECT_FALSE(HasWord(printers.out, c.name)) << printers.out;
        // The other printer must survive, which shows that the delete removed just the one it
        // named.
        EXPECT_TRUE(HasWord(printers.out, kPrinter)) << printers.out;
        // Built by hand because the status code of the answer is what is checked. ippNewRequest
        // already adds the character set and language, so only the printer's URI is missing.
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        const std::string uri = server_.PrinterUri(c.name);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        IppPtr response = IppRequest(uri, request);
        // The server still has to answer for a printer it no longer has; no response at all is a
        // failure, not proof of the delete.
        ASSERT_TRUE(response);
        EXPECT_EQ(ippGetStatusCode(response.get()), IPP_STATUS_ERROR_NOT_FOUND);
    }
    const qvtest::ProgramResult missing = server_.Run({"delete", "-d", "no-such-printer"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Unable to get information for printer"), std::string::npos)
        << missing.err;
}

TEST_F(Subcommands, PrintsPostScriptAtTheRasterSizeOfThePaper) {
    const std::string ps = dir_.WriteFile("three.ps", kPostScript);
    struct Case {
        const char* title;
        const char* media;  // none: the printer's default, A4
        const char* paper;
    };
    for (const Case& c : {Case{"ps-default", nullptr, "A4"}, {"ps-a5", "iso_a5_148x210mm", "A5"}}) {
        SCOPED_TRACE(c.title);
        // The model's entry supplies the raster size that the job's pages and the reference
        // rendering are both held to.
        const auto paper = std::find_if(model_.papers.begin(), model_.papers.end(),
                                        [&](const auto& p) { return p.name == c.paper; });
        ASSERT_NE(paper, model_.papers.end());
        // One line for the ipptool request, for example "  ATTR keyword media iso_a5_148x210mm".
        // For the default case it is empty, so the request names no paper and the printer has to
        // choose.
        const std::string attrs =
            c.media != nullptr ? std::string("  ATTR keyword media ") + c.media + "\n" : "";
        const int jobId =
            SubmitWithIpptool(dir_, Uri(), c.title, "application/postscript", attrs, ps);
        const JobStatus status = WaitForJobEnd(Uri(), jobId, 60000);
        ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message << "\n" << server_.Log();
        EXPECT_EQ(status.impressions, 3);

        const std::string job = qvtest::ReadFile(JobOutput(server_.outFolder(), c.title));
        e2e::JobParts parts;
        std::vector<e2e::PwgPageHeader> headers;
        std::vector<e2e::Page> pages;
        std::string problem;
        // The raster has to be cut out from between the header and the title's footer before it
        // can be decoded.
        ASSERT_TRUE(e2e::SplitJob(job, e2e::FooterWithTitle(c.title), &parts, &problem)) << problem;
        ASSERT_TRUE(e2e::DecodePwg(parts.raster, &headers, &pages, &problem)) << problem;
        const auto width = static_cast<unsigned>(paper->rasterWidth);
        const auto height = static_cast<unsigned>(paper->rasterHeight);
        // Renders the same PostScript outside the server at exactly the paper's raster size, so
        // the pages can be compared without scaling.
        ASSERT_TRUE(e2e::Render(ps, width, height, dir_.File("expected.ppm"), &problem)) << problem;
        std::vector<e2e::Page> rendered;
        ASSERT_TRUE(
            e2e::ReadPpmPages(qvtest::ReadFile(dir_.File("expected.ppm")), &rendered, &problem))
            << problem;
        // Both counts are checked before the loop, which uses one index for the two lists.
        ASSERT_EQ(rendered.size(), 3u);
        ASSERT_EQ(pages.size(), 3u);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE("page " + std::to_string(i + 1));
            EXPECT_EQ(headers[i].width, width);
            EXPECT_EQ(headers[i].height, height);
            // The comparison returns a text, empty when the pages match, so a failure prints what
            // differs.
            EXPECT_EQ(e2e::ComparePages(e2e::ExpectedPage(rendered[i], false, false), pages[i]),
                      "");
        }
    }
}

TEST_F(Subcommands, SocketDeviceGetsTheWholeJob) {
    e2e::LocalPrinter listener;
    ASSERT_NE(listener.port(), 0);
    const std::string socketPrinter = "network";
    AddPrinter(socketPrinter, listener.uri());
    const std::string page = SmallPage();
    // The same job to the socket and to the file printer.
    const std::string title = "to-socket";
    // Sent with both jobs so that their headers can be equal. It is also what the DUPLEX line
    // checked at the end comes from.
    const std::string attrs = "  ATTR keyword sides two-sided-long-edge\n";
    const int toSocket = SubmitWithIpptool(dir_, server_.PrinterUri(socketPrinter), title,
                                           "image/pwg-raster", attrs, page);
    const JobStatus status = WaitForJobEnd(server_.PrinterUri(socketPrinter), toSocket, 60000);
    ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message << "\n" << server_.Log();
    // Read only after the job has completed; earlier, the listener might hold just part of it.
    const std::string received = listener.Received();

    // Uses the same title as the socket job, because the footer contains the title and both
    // outputs are split at the same footer.
    const int toFile = SubmitWithIpptool(dir_, Uri(), title, "image/pwg-raster", attrs, page);
    ASSERT_EQ(WaitForJobEnd(Uri(), toFile, 60000).state, IPP_JSTATE_COMPLETED);
    const std::string file = qvtest::ReadFile(JobOutput(server_.outFolder(), title));

    e2e::JobParts fromSocket, fromFile;
    std::string problem;
    ASSERT_TRUE(e2e::SplitJob(received, e2e::FooterWithTitle(title), &fromSocket, &problem))
        << problem << " (" << received.size() << " bytes)";
    ASSERT_TRUE(e2e::SplitJob(file, e2e::FooterWithTitle(title), &fromFile, &problem)) << problem;
    EXPECT_EQ(fromSocket.header, fromFile.header);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole binary rasters.
    EXPECT_TRUE(fromSocket.raster == fromFile.raster);
    // Equal headers could both lack the option, so the duplex line itself is looked for as well.
    EXPECT_NE(fromSocket.header.find("@PJL SET DUPLEX=ON\n"), std::string::npos)
        << fromSocket.header;
}

}  // namespace
}  // namespace qvapptest
