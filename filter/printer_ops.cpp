#include "printer_ops.h"

#include "page_body.h"
#include "page_header.h"
#include "pjl_framing.h"

PrinterOps gPrinterOps{};

namespace {

constexpr int kModelFamily = QV_MODEL_FAMILY;

struct FamilyOps {
    int family;
    PrinterOps ops;
};

// The operation set of each model family: startJob, endJob, startPage, endPage, outputBand,
// extra.
constexpr FamilyOps kFamilyOps[] = {
    {5, {StartJob, EndJob, StartPage, EndPage, OutputBand, nullptr}},
};

}  // namespace

int EndPage(FilterJob* /*job*/, PageState* /*page*/) {
    return 0;
}

int SetPrinterOps() {
    for (const FamilyOps& entry : kFamilyOps) {
        if (entry.family == kModelFamily) {
            gPrinterOps = entry.ops;
            return 0;
        }
    }
    return 1;
}

void ClearPrinterOps() {
    gPrinterOps = PrinterOps{};
}
