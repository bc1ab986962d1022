#include "filter/printer_ops.h"

#include "output/page_body.h"
#include "output/page_header.h"
#include "output/pjl_framing.h"

PrinterOps gPrinterOps{};

namespace {

constexpr int kModelFamily = QV_MODEL_FAMILY;

struct FamilyOps {
    int family;
    PrinterOps ops;
    bool streamed;  // the page operations have a streaming form (PageStream)
};

// The operation set of each model family: startJob, endJob, startPage, endPage, outputBand,
// extra.
constexpr FamilyOps kFamilyOps[] = {
    {5, {StartJob, EndJob, StartPage, EndPage, OutputBand, nullptr}, true},
};

bool installedStreamed = false;

}  // namespace

int EndPage(FilterJob* /*job*/, PageState* /*page*/) {
    return 0;
}

int SetPrinterOps() {
    for (const FamilyOps& entry : kFamilyOps) {
        if (entry.family == kModelFamily) {
            gPrinterOps = entry.ops;
            installedStreamed = entry.streamed;
            return 0;
        }
    }
    return 1;
}

void ClearPrinterOps() {
    gPrinterOps = PrinterOps{};
    installedStreamed = false;
}

bool PagesStreamed() {
    return installedStreamed;
}
