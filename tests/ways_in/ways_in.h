// The driver's three ways in, side by side: the print command (qvprint), a private cupsd queue
// made from the driver's PPD, and the printer application behind an IPP Everywhere queue of the
// same private cupsd. Each job is printed into a file and returned whole.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/raster_pages.h"
#include "tests/printer_app/app_harness.h"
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

    const qvtest::TempDir& dir() const { return dir_; }
    qvtest::PrivateCupsd& cupsd() { return *cupsd_; }
    qvapptest::AppServer& app() { return *app_; }

  private:
    std::string PrintByQvprint(const std::string& title, const std::vector<std::string>& options,
                               const std::string& document, std::string* problem);
    std::string PrintByCupsd(Way way, const std::string& title,
                             const std::vector<std::string>& options, const std::string& document,
                             std::string* problem);

    qvtest::TempDir dir_;
    std::unique_ptr<qvapptest::AppServer> app_;
    std::unique_ptr<qvtest::PrivateCupsd> cupsd_;
    int appJobs_ = 0;
    int ppdJobs_ = 0;
};

// A PDF made with Ghostscript from PostScript text, written into dir as name; empty with the
// reason.
std::string MakePdf(const qvtest::TempDir& dir, const std::string& name,
                    const std::string& postscript, std::string* problem);

// The pages of a job whose footer carries the title; false with the reason.
bool DecodeJob(const std::string& job, const std::string& title, std::string* header,
               std::vector<e2e::Page>* pages, std::string* problem);

}  // namespace waysin
