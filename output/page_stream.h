// One print of a page, printed while its lines arrive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter_base/filter_job.h"
#include "output/line_runs.h"

// Does for a page fed a few lines at a time what the startPage and outputBand operations of
// this family do for a whole band, with the same bytes: the blank-page test and the line coding
// run on each piece while it is in cache. Until the page is known not to be blank its records
// are kept back, and so are those of a turned side, whose lines arrive in the opposite order
// to the one they go out in.
class PageStream final : private RunSink {
  public:
    PageStream() = default;
    PageStream(const PageStream&) = delete;
    PageStream& operator=(const PageStream&) = delete;

    // Starts the print once its first bytes have arrived; writes the page header when the page
    // cannot turn out blank. 0, or the status that stops the page.
    int Begin(FilterJob* job, PageState* page);

    // The next count lines of the page, top to bottom. The last line given before them must
    // still be readable. 0, or the status that stops the page.
    int Add(std::uint8_t* lines, int count);

    // After the last line: a page still white is dropped (flagged blank, nothing written);
    // otherwise what was kept back goes out. 0, or the status that stops the page.
    int Finish();

  private:
    int TakeRun(std::uint8_t* coded, std::size_t length, std::uint32_t lines) override;

    FilterJob* job_ = nullptr;
    PageState* page_ = nullptr;
    std::size_t stride_ = 0;
    bool blankTest_ = false;  // the page is dropped if it is all white
    bool white_ = false;      // no byte other than 0xFF so far
    bool body_ = false;       // the page gets a body
    bool turned_ = false;
    bool keep_ = false;  // runs are kept back rather than written
    bool sent_ = false;  // the page's first printed lines went out at once
    LineRuns runs_;
};
