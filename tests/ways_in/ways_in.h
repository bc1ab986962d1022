// The driver's three ways in, side by side: the print command (qvprint), a private cupsd queue
// made from the driver's PPD, and the printer application behind an IPP Everywhere queue of the
// same private cupsd. Each job is printed into a file and returned whole.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/raster_pages.h"
#include "tests/printer_app/app_harness.h"
#include "tests/support/child_process.h"
#include "tests/support/private_cupsd.h"
#include "tests/support/temp_dir.h"

namespace waysin {

enum class Way { Qvprint, PpdQueue, App };
inline constexpr Way kWays[] = {Way::Qvprint, Way::PpdQueue, Way::App};
const char* NameOf(Way way);

// One daemon and one printer application for a whole suite: starting them costs more than a job.
class ThreeWays {
  public:
    ThreeWays() = default;
    ~ThreeWays();
    ThreeWays(const ThreeWays&) = delete;
    ThreeWays& operator=(const ThreeWays&) = delete;

    // Starts the application and the daemon with both queues; false with the reason.
    bool Start(std::string* problem);

    // Prints the document one way with lp-style options ("media=A4"), titled title (unique for
    // each job of a suite); the job's bytes, empty (with the reason) when it failed.
    std::string Print(Way way, const std::string& title, const std::vector<std::string>& options,
                      const std::string& document, std::string* problem);

    // A job on its way, for printing many at once: Submit starts it, Collect awaits its end.
    struct Pending {
        Way way = Way::Qvprint;
        std::string title;
        std::string output;  // the file the job lands in (qvprint and the PPD queue)
        std::unique_ptr<qvtest::ChildProcess> qvprint;
        int cupsdJob = 0;
        int appJob = 0;       // the application's number of the job cupsd passes on
        std::string problem;  // why it could not be submitted
    };
    Pending Submit(Way way, const std::string& title, const std::vector<std::string>& options,
                   const std::string& document);
    // A Print-Job straight to the application with ipptool, as this process's user: job
    // attribute lines ("ATTR keyword sides one-sided"), for what cupsd does not pass on.
    Pending SubmitToApp(const std::string& title, const std::string& jobAttributes,
                        const std::string& document);
    // The job's bytes, empty (with the reason) when it failed.
    std::string Collect(Pending& job, std::string* problem);

    // The application's printer behind the IPP Everywhere queue.
    std::string AppPrinterUri() const;
    // The one printers root all three ways read the model from.
    const std::string& printersRoot() const { return root_; }

    const qvtest::TempDir& dir() const { return dir_; }
    qvtest::PrivateCupsd& cupsd() { return *cupsd_; }
    qvapptest::AppServer& app() { return *app_; }

  private:
    // The application's number of the job of this title, once it prints; 0 after the time limit.
    int WaitForAppJob(const std::string& title) const;

    qvtest::TempDir dir_;

    std::string root_;
    std::unique_ptr<qvapptest::AppServer> app_;
    std::unique_ptr<qvtest::PrivateCupsd> cupsd_;
    int jobs_ = 0;
};

// A PDF made with Ghostscript from PostScript text, written into dir as name; empty with the
// reason.
std::string MakePdf(const qvtest::TempDir& dir, const std::string& name,
                    const std::string& postscript, std::string* problem);

// The pages of a job whose footer carries the title; false with the reason.
bool DecodeJob(const std::string& job, const std::string& title, std::string* header,
               std::vector<e2e::Page>* pages, std::string* problem);

}  // namespace waysin
