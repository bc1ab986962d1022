/*
 * Spools the rendered pages, picks those to print and replays them through the PrintJob in the
 * planned order, with one BeginPage, WriteLine and EndPage cycle for each entry. The whole
 * document is read before the first page goes out, because copies may need a page again. The
 * returned count includes white pages that were dropped.
 */
#include "printer_app/page_copies.h"

#include <cstdint>
#include <vector>

#include "spool_common/copy_plan.h"
#include "spool_common/page_spool.h"

namespace qvapp {

int SendCopies(PrintJob& print, int pagesFd, std::string& failure) {
    qvspool::PageSpool spool;
    if (spool.Fill(pagesFd, print.folder(), failure) != 0) {
        failure = "The rendered pages could not be kept: " + failure;
        return 0;
    }
    // The plan's indexes refer to this filtered list, not to the spool. The pointers need the
    // spool to stay unchanged.
    std::vector<const qvspool::SpooledPage*> pages;
    for (const qvspool::SpooledPage& page : spool.pages()) {
        if (!(print.dropWhite() && page.white)) {
            pages.push_back(&page);
        }
    }
    const qvspool::SpooledPage* last = nullptr;
    std::vector<std::uint8_t> line;
    for (const int index : qvspool::PlanCopies(static_cast<int>(pages.size()), print.copies(),
                                               print.collate(), print.duplex())) {
        if (print.stopped()) {
            break;
        }
        // A filler follows a page of the document and takes its size; its lines are white.
        const bool filler = index == qvspool::kFillerPage;
        if (!filler) {
            last = pages[static_cast<std::size_t>(index)];
        }
        if (print.BeginPage(last->width, last->height, qvspool::PagePixels::Rgb8, failure) != 0) {
            break;
        }
        line.resize(static_cast<std::size_t>(last->width) * 3);
        for (unsigned y = 0; !filler && y < last->height && failure.empty(); ++y) {
            // A stop is looked for on every 64th line: 0, 64, 128 and so on.
            if (spool.ReadLine(*last, y, line, failure) != 0 ||
                print.WriteLine(line, failure) != 0 || ((y & 63) == 0 && print.stopped())) {
                break;
            }
        }
        if (!failure.empty() || print.stopped() || print.EndPage(1, failure) != 0) {
            break;
        }
    }
    return static_cast<int>(spool.pages().size());
}

}  // namespace qvapp
