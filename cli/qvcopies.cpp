// qvcopies: sends the rendered pages of a document once per copy, in the order the copies need.
//
//   qvcopies --copies N [--collate] [--duplex] [--drop-white] < pages.ppm >
//   pages-for-the-filter.ppm
//
// The print command puts it between Ghostscript and rasterfilter when it makes the copies
// itself: collated copies, and any copies printed on both sides. White filler pages keep every
// copy (collated) or sheet (uncollated) starting on a front side. With --drop-white the white
// pages of the document are left out before the order is made, as the filter's blank-page skip
// would, so that the fillers stay right. Spool files go to TMPDIR (or /tmp) and are unnamed.
// Exit status: 0, 1 when the pages cannot be read or written, 2 for a wrong command line.

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "spool_common/copy_plan.h"
#include "spool_common/page_spool.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: qvcopies --copies N [--collate] [--duplex] [--drop-white] "
                 "< pages > pages\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int copies = 0;
    bool collate = false;
    bool duplex = false;
    bool dropWhite = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--copies" && i + 1 < argc) {
            std::string_view value = argv[++i];
            auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), copies);
            if (ec != std::errc() || end != value.data() + value.size() || copies < 1) {
                return Usage();
            }
        } else if (arg == "--collate") {
            collate = true;
        } else if (arg == "--duplex") {
            duplex = true;
        } else if (arg == "--drop-white") {
            dropWhite = true;
        } else {
            return Usage();
        }
    }
    if (copies < 1) {
        return Usage();
    }

    const char* tmp = std::getenv("TMPDIR");
    std::string error;
    qvspool::PageSpool spool;
    if (spool.Fill(STDIN_FILENO, tmp != nullptr && *tmp != '\0' ? tmp : "/tmp", error) != 0) {
        std::fprintf(stderr, "qvcopies: %s\n", error.c_str());
        return 1;
    }
    std::vector<const qvspool::SpooledPage*> pages;
    for (const qvspool::SpooledPage& page : spool.pages()) {
        if (!(dropWhite && page.white)) {
            pages.push_back(&page);
        }
    }
    const qvspool::SpooledPage* last = nullptr;
    for (int index : qvspool::PlanCopies(static_cast<int>(pages.size()), copies, collate, duplex)) {
        const qvspool::SpooledPage* page =
            index == qvspool::kFillerPage ? nullptr : pages[static_cast<std::size_t>(index)];
        // A filler always follows a page of the document, whose size it takes.
        if (page != nullptr) {
            last = page;
        }
        if (spool.Send(page, last->width, last->height, STDOUT_FILENO, error) != 0) {
            std::fprintf(stderr, "qvcopies: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
