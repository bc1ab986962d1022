// Copies that the application makes itself: the rendered pages are kept in the job folder and
// sent to the filter again in the order the copies need.
#pragma once

#include <string>

#include "printer_app/print_job.h"

namespace qvapp {

// Reads the rendered pages (binary PPM, as Ghostscript writes them) from pagesFd into a spool
// file in the job's folder and sends them in qvspool::PlanCopies' order for the job's copies.
// Returns the document's page count; failure is set when it stopped early (a cancelled job
// stops without one).
int SendCopies(PrintJob& print, int pagesFd, std::string& failure);

}  // namespace qvapp
