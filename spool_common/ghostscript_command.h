// The one Ghostscript command line of the driver: the document's pages as binary PPM at exactly
// the raster size of the job's paper, and a way to start it.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace qvspool {

struct RenderRequest {
    std::string program = "gs";
    std::string document;
    unsigned width = 0;  // the paper's raster size in pixels at 300 dpi
    unsigned height = 0;
    std::string pageList;  // page-ranges as Ghostscript's PageList ("1-3,7", "4-"); empty: all
    int groups = 0;        // Ghostscripts side by side: 0 decides (PageGroups), 1 or 2 forces
};

// argv[0] is the program. The medium is fixed at the raster size and pages of another size are
// scaled to fit it; the pages go to standard output, Ghostscript's own messages to standard
// error.
std::vector<std::string> GhostscriptArgs(const RenderRequest& request);

// Starts Ghostscript (found on the PATH when program has no slash) with its standard input from
// /dev/null, its pages to pagesFd and its messages to a new file messagesPath (mode 0600); every
// other descriptor is left behind. 0 with its process in pid, or 1 with the reason.
int StartGhostscript(const RenderRequest& request, int pagesFd, const std::string& messagesPath,
                     pid_t& pid, std::string& error);

// Ghostscript's first messages in the file, on one line with runs of blanks made one.
std::string GhostscriptMessages(const std::string& messagesPath);

}  // namespace qvspool
