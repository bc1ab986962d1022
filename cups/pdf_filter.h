// The CUPS filter for PDF: CUPS starts it as "filter job-id user title copies options [file]"
// behind pdftopdf, which has applied CUPS's own page options (page ranges, pages per sheet) to
// the PDF on standard input (or in the file). Ghostscript renders the pages with the driver's
// command line, as the print command and the printer application do, and the printer job goes
// to standard output.
#pragma once

namespace qvcups {

// Returns the exit status: 0 for a printed or cancelled job, 1 for a failed one.
int RunPdfFilter(int argc, char** argv);

}  // namespace qvcups
