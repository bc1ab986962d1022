// The CUPS raster filter: CUPS starts it as "filter job-id user title copies options [file]"
// with the raster on standard input (or in the file); the printer job goes to standard output.
#pragma once

namespace qvcups {

// Returns the exit status: 0 for a printed or cancelled job, 1 for a failed one.
int RunCupsFilter(int argc, char** argv);

}  // namespace qvcups
