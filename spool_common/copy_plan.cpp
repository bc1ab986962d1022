/*
 * Decides whether the filter repeats the pages itself or receives them again, and lists the page
 * order for the latter; neither function keeps state.
 */
#include "spool_common/copy_plan.h"

namespace qvspool {

CopyPolicy DecideCopies(int copies, bool collate, bool duplex) {
    CopyPolicy policy;
    if (copies <= 1) {
        return policy;
    }
    policy.sendAgain = collate || duplex;
    // Must be 1 when pages are sent again, or the copies would multiply. Three uncollated
    // one-sided copies give 3.
    policy.filterCopies = policy.sendAgain ? 1 : copies;
    return policy;
}

std::vector<int> PlanCopies(int pages, int copies, bool collate, bool duplex) {
    std::vector<int> plan;
    if (pages < 1 || copies < 1) {
        return plan;
    }
    if (collate) {
        for (int copy = 0; copy < copies; ++copy) {
            for (int page = 0; page < pages; ++page) {
                plan.push_back(page);
            }
            // Three pages, two duplex copies: 0 1 2 -1 0 1 2. The last copy needs no filler.
            if (duplex && pages % 2 == 1 && copy + 1 < copies) {
                plan.push_back(kFillerPage);
            }
        }
        return plan;
    }
    // Uncollated: a sheet is one page, or with duplex a front and its back.
    int sheetPages = duplex ? 2 : 1;
    // The same job uncollated gives 0 1 0 1 2 -1 2: each sheet is repeated before the next.
    for (int first = 0; first < pages; first += sheetPages) {
        bool hasBack = first + 1 < pages;
        for (int copy = 0; copy < copies; ++copy) {
            plan.push_back(first);
            if (!duplex) {
                continue;
            }
            if (hasBack) {
                plan.push_back(first + 1);
            } else if (copy + 1 < copies) {
                plan.push_back(kFillerPage);
            }
        }
    }
    return plan;
}

}  // namespace qvspool
