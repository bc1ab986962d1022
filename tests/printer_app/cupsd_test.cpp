// The printer application behind a private cupsd, as desktops use it: an IPP Everywhere queue
// (lpadmin -m everywhere) pointing at the application, jobs sent with lp and cancelled with
// cancel.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/printer_app/app_harness.h"
#include "tests/support/files.h"
#include "tests/support/filter_hold.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/signal_state.h"

namespace qvapptest {
namespace {

const std::string kPrinter = "office";
const std::string kQueue = "q";

class CupsQueue : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(app_.Start()) << qvtest::ReadFile(dir_.File("server.err"));
        const qvtest::ProgramResult add =
            app_.Run({"add", "-d", kPrinter, "-v", "file://" + app_.outFolder(), "-m", kDriver});
        ASSERT_EQ(add.status, 0) << add.err;
        std::string problem;
        ASSERT_TRUE(cupsd_.Start(&problem)) << problem << cupsd_.ErrorLog();
        // A job that the printer aborts is aborted in cupsd too; the queue keeps going.
        const qvtest::ProgramResult queue =
            cupsd_.Client({"lpadmin", "-p", kQueue, "-E", "-v", app_.PrinterUri(kPrinter), "-m",
                           "everywhere", "-o", "printer-error-policy=abort-job"});
        ASSERT_EQ(queue.status, 0) << queue.out << queue.err;
        pdf_ = dir_.File("testpage.pdf");
        ASSERT_EQ(qvtest::RunProgram({RequireProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                      "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf_, e2e::kTestPage})
                      .status,
                  0);
    }
    void TearDown() override {
        cupsd_.Stop();
        app_.Stop();
    }

    // lp with a title and options; the cupsd job id.
    int Lp(const std::string& title, const std::vector<std::string>& options,
           const std::string& file) {
        std::vector<std::string> args{"lp", "-d", kQueue, "-t", title};
        for (const std::string& option : options) {
            args.insert(args.end(), {"-o", option});
        }
        args.push_back(file);
        const qvtest::ProgramResult r = cupsd_.Client(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::size_t dash = r.out.find(kQueue + "-");
        return dash == std::string::npos ? 0 : std::stoi(r.out.substr(dash + kQueue.size() + 1));
    }

    std::string JobFile(const std::string& title) const {
        return JobOutput(app_.outFolder(), title);
    }

    qvtest::TempDir dir_;
    AppServer app_{dir_};
    qvtest::PrivateCupsd cupsd_{dir_.File("cups")};
    std::string pdf_;
};

bool HasLine(const std::string& job, const std::string& line) {
    return job.find(line + "\n") != std::string::npos;
}

TEST_F(CupsQueue, LpPrintsAPdfWithOptions) {
    const int id = Lp("from-cups",
                      {"media=Letter", "print-color-mode=monochrome", "sides=two-sided-long-edge",
                       "print-quality=5", "MediaType=Cardstock"},
                      pdf_);
    const JobStatus cups = WaitForJobEnd(cupsd_.PrinterUri(kQueue), id, 60000);
    ASSERT_EQ(cups.state, IPP_JSTATE_COMPLETED) << cups.message << cupsd_.ErrorLog();
    const JobStatus app = WaitForJobEnd(app_.PrinterUri(kPrinter), 1, 10000);
    EXPECT_EQ(app.state, IPP_JSTATE_COMPLETED) << app.message;
    EXPECT_EQ(app.impressions, 2);

    const std::string job = qvtest::ReadFile(JobFile("from-cups"));
    e2e::JobParts parts;
    std::string problem;
    ASSERT_TRUE(e2e::SplitJob(job, e2e::FooterWithTitle("from-cups"), &parts, &problem)) << problem;
    for (const char* line :
         {"@PJL SET PAPER=LETTER", "@PJL SET RENDERMODE=GRAYSCALE", "@PJL SET PRINTQUALITY=HIGH",
          "@PJL SET DUPLEX=ON", "@PJL SET MEDIATYPE=THICK2", "@PJL SET JOBNAME=\"from-cups\""}) {
        EXPECT_TRUE(HasLine(parts.header, line)) << line << "\n" << parts.header;
    }
    std::vector<e2e::PwgPageHeader> headers;
    std::vector<e2e::Page> pages;
    ASSERT_TRUE(e2e::DecodePwg(parts.raster, &headers, &pages, &problem)) << problem;
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(headers[0].width, 2550u);
    EXPECT_EQ(headers[0].height, 3300u);
}

TEST_F(CupsQueue, CancelEndsTheJobCleanlyInTheMiddleOfAPage) {
    // A photo in forty copies: PAPPL prints each copy as a page, one after the other.
    const std::string photo = dir_.File("photo.jpg");
    ASSERT_EQ(qvtest::RunProgram({RequireProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                  "-sDEVICE=jpeg", "-r150", "-dLastPage=1", "-sOutputFile=" + photo,
                                  e2e::kTestPage})
                  .status,
              0);
    const int id = Lp("long-job", {"copies=40"}, photo);
    ASSERT_NE(id, 0);
    // Once a few pages have reached the printer, catch the filter inside a page (it handles
    // SIGTERM only there) and hold it still, so that the cancel cannot land between two pages.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    qvtest::FilterHold hold;
    while (std::chrono::steady_clock::now() < end && !hold.held()) {
        if (std::filesystem::exists(JobFile("long-job")) &&
            std::filesystem::file_size(JobFile("long-job")) >= 2000000) {
            hold.CatchInsideAPage(ChildrenOf(app_.pid()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(hold.held()) << "rasterfilter was never caught inside a page";
    const qvtest::ProgramResult cancel =
        cupsd_.Client({"cancel", kQueue + "-" + std::to_string(id)});
    ASSERT_EQ(cancel.status, 0) << cancel.err;
    // The cancel travels through cupsd to the application, which signals the filter.
    EXPECT_TRUE(hold.ReleaseOnceSignalled(SIGTERM, 30000)) << "the filter was never signalled";

    const JobStatus app = WaitForJobEnd(app_.PrinterUri(kPrinter), 1, 30000);
    EXPECT_EQ(app.state, IPP_JSTATE_CANCELED) << app.message;
    const JobStatus cups = WaitForJobEnd(cupsd_.PrinterUri(kQueue), id, 30000);
    EXPECT_EQ(cups.state, IPP_JSTATE_CANCELED);

    // The printer got a clean end: the padding of the interrupted page and the job footer.
    const std::string job = qvtest::ReadFile(JobFile("long-job"));
    const std::string ending = std::string(5768, '\0') + e2e::FooterWithTitle("long-job");
    EXPECT_TRUE(job.ends_with(ending)) << "job of " << job.size() << " bytes";
    EXPECT_LT(job.size(), 40u * 2000000u);
    // Neither the filter nor anything else of the job is left.
    EXPECT_EQ(ChildrenOf(app_.pid()), std::vector<pid_t>{});
    EXPECT_EQ(qvtest::ListFolder(dir_.File("state/tmp")), std::vector<std::string>{});
}

TEST_F(CupsQueue, GarbageIsAbortedAndTheNextJobPrints) {
    const std::string garbage =
        dir_.WriteFile("garbage.pdf", "%PDF-1.4\n\x01\x02 not a document at all \xff\n");
    const int bad = Lp("garbage", {"raw"}, garbage);
    const JobStatus app = WaitForJobEnd(app_.PrinterUri(kPrinter), 1, 30000);
    EXPECT_EQ(app.state, IPP_JSTATE_ABORTED);
    EXPECT_TRUE(app.message.starts_with("The document could not be read")) << app.message;
    const JobStatus cups = WaitForJobEnd(cupsd_.PrinterUri(kQueue), bad, 30000);
    EXPECT_GE(cups.state, IPP_JSTATE_CANCELED);

    const int good = Lp("after-garbage", {}, pdf_);
    EXPECT_EQ(WaitForJobEnd(cupsd_.PrinterUri(kQueue), good, 60000).state, IPP_JSTATE_COMPLETED)
        << cupsd_.ErrorLog();
    const std::string job = qvtest::ReadFile(JobFile("after-garbage"));
    EXPECT_TRUE(job.ends_with(e2e::FooterWithTitle("after-garbage")));
}

// The hold key given to lp reaches the printer through the queue, which forwards it as IPP's
// job-password (cupsd does not forward the application's own attribute).
TEST_F(CupsQueue, LpHoldKeyReachesThePrinter) {
    struct Way {
        const char* title;
        const char* option;
        const char* key;
    };
    for (const Way& way : {Way{"password", "job-password=4711", "4711"},
                           Way{"zeros", "job-password=0042", "0042"}}) {
        SCOPED_TRACE(way.option);
        const int id = Lp(way.title, {way.option}, pdf_);
        ASSERT_NE(id, 0);
        const JobStatus cups = WaitForJobEnd(cupsd_.PrinterUri(kQueue), id, 60000);
        ASSERT_EQ(cups.state, IPP_JSTATE_COMPLETED) << cups.message << cupsd_.ErrorLog();
        const std::string job = qvtest::ReadFile(JobFile(way.title));
        EXPECT_TRUE(HasLine(job, "@PJL SET HOLD=STORE")) << job.substr(0, 600);
        EXPECT_TRUE(HasLine(job, std::string("@PJL SET HOLDKEY=") + way.key)) << job.substr(0, 600);
    }
    EXPECT_EQ(app_.Log().find("4711"), std::string::npos);
}

TEST_F(CupsQueue, RestartKeepsAChangedDefault) {
    // cupsd sends no media when the user chooses none: the application's default applies.
    ipp_t* request = ippNewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 app_.PrinterUri(kPrinter).c_str());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-default", nullptr,
                 "iso_a5_148x210mm");
    IppPtr response = IppRequest(app_.PrinterUri(kPrinter), request, app_.AdminAuth());
    ASSERT_TRUE(response) << cupsLastErrorString();
    ASSERT_EQ(ippGetStatusCode(response.get()), IPP_STATUS_OK);

    app_.Stop();
    ASSERT_TRUE(app_.Start());
    const int id = Lp("after-restart", {}, pdf_);
    ASSERT_EQ(WaitForJobEnd(cupsd_.PrinterUri(kQueue), id, 60000).state, IPP_JSTATE_COMPLETED)
        << cupsd_.ErrorLog();
    const std::string job = qvtest::ReadFile(JobFile("after-restart"));
    EXPECT_TRUE(HasLine(job, "@PJL SET PAPER=A5")) << job.substr(0, 600);
}

}  // namespace
}  // namespace qvapptest
