// The page body: the page's lines in walk order, in grey for mono jobs, each coded, with runs of
// equal lines merged into one record of up to 256 lines.
#include "output/page_body.h"

#include <cstddef>
#include <cstdint>

#include "filter_base/band_buffer.h"
#include "output/line_runs.h"
#include "output/paper_codes.h"

namespace {

constexpr std::int16_t kLongEdgeDuplex = 2;
// EnvChou3 and EnvChou4 are fed the other way round: every side is turned.
constexpr std::int16_t kTurnedPaperCodes[] = {paper::kEnvChou3, paper::kEnvChou4};

constexpr std::size_t kRgbBytes = 3;

// Runs go out as records at once.
class RecordSink final : public RunSink {
  public:
    int TakeRun(std::uint8_t* coded, std::size_t length, std::uint32_t lines) override {
        return WriteRun(coded, length, lines);
    }
};

}  // namespace

bool TurnedSide(const FilterJob& job, std::uint32_t headerNumber) {
    for (const std::int16_t paperCode : kTurnedPaperCodes) {
        if (job.paperCode == paperCode) {
            return true;
        }
    }
    // Back sides have even numbers.
    return job.duplex == kLongEdgeDuplex && headerNumber % 2 == 0;
}

int OutputBand(FilterJob* job, PageState* page) {
    if ((page->flags & kPageBlank) != 0) {
        return 0;
    }
    const int height = job->pageHeight;
    if (height <= 0 || bandBuffer == nullptr) {
        return 0;
    }
    // The count includes this page's header.
    const bool turned = TurnedSide(*job, page->work != nullptr ? page->work->pageHeaderCount : 1);
    const std::size_t width = job->pageWidth > 0 ? static_cast<std::size_t>(job->pageWidth) : 0;
    const std::size_t stride = kRgbBytes * width;

    RecordSink sink;
    LineRuns runs;
    int status = runs.Begin(*job, turned, &sink);
    for (int k = 0; k < height && status == 0; ++k) {
        std::uint8_t* line =
            bandBuffer + static_cast<std::size_t>(turned ? height - 1 - k : k) * stride;
        page->currentLine = line;
        status = runs.Add(line);
    }
    return status != 0 ? status : runs.End();
}
