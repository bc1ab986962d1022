// Raster lines to coded lines, with equal neighbours merged into runs: the page body before it
// is cut into records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "filter_base/filter_job.h"
#include "output/line_coder.h"

// Takes the runs of a page body one after the other.
class RunSink {
  public:
    // coded: a coded line of length bytes whose first byte (the repeat byte) the sink may
    // overwrite; lines: how many equal raster lines it stands for (1 or more). 0, or the
    // status that stops the page.
    virtual int TakeRun(std::uint8_t* coded, std::size_t length, std::uint32_t lines) = 0;

  protected:
    RunSink() = default;
    ~RunSink() = default;
    RunSink(const RunSink&) = default;
    RunSink& operator=(const RunSink&) = default;
};

// Codes the lines of one page in the order they are given, in grey for mono jobs and with their
// pixels reversed for turned sides, and hands each run of equal coded lines to the sink.
class LineRuns {
  public:
    LineRuns() = default;
    ~LineRuns();
    LineRuns(const LineRuns&) = delete;
    LineRuns& operator=(const LineRuns&) = delete;

    // Starts a page of the job's width and colour mode. 0, or 9 after "memory allocation
    // failed" when a line buffer cannot be had (recorded as the job's failure).
    int Begin(const FilterJob& job, bool turned, RunSink* sink);

    // The next line: pageWidth RGB pixels. It and the line given before it must stay readable
    // until the call after this one returns. 0, or the status that stops the page.
    int Add(const std::uint8_t* line);

    // Hands the last run to the sink and releases the coder's buffer. 0, or the sink's status.
    int End();

  private:
    void Release();

    // The pixels that are coded for a line: its grey for mono jobs, in reverse order for a
    // turned side. The grey of the line before is kept, so lines of different colours but
    // equal grey are found equal.
    class LinePixels {
      public:
        // For lines of width pixels; false when the line buffers cannot be had.
        bool Reserve(bool gray, bool turned, std::size_t width);
        // The line the next calls are about; its grey is worked out at most once.
        void Take(const std::uint8_t* line) {
            line_ = line;
            converted_ = false;
        }
        // True when the line codes like earlier, the line before it: the same bytes, or the
        // same grey.
        bool SameAsBefore(const std::uint8_t* earlier);
        // The pixels to code for the line; valid until the next call.
        const std::uint8_t* Pixels();

      private:
        void Convert();

        bool gray_ = false;
        bool turned_ = false;
        std::size_t width_ = 0;
        std::size_t stride_ = 0;
        const std::uint8_t* line_ = nullptr;
        bool converted_ = false;
        std::uint8_t* current_ = nullptr;   // grey of the line in hand
        std::uint8_t* previous_ = nullptr;  // grey of the line before it
    };

    RunSink* sink_ = nullptr;
    LinePixels pixels_;
    LineCoder coder_{};  // its buffer holds the coded line of the run in hand
    bool held_ = false;
    std::size_t heldLength_ = 0;
    std::uint32_t heldLines_ = 0;
    const std::uint8_t* previous_ = nullptr;  // the line given before
};

// Writes a run as records of at most 256 lines, one write each; a termination request stops
// the page between two records. 0, or the status that stops the page (the job's failure, else
// 10).
int WriteRun(std::uint8_t* coded, std::size_t length, std::uint32_t lines);

// Runs kept for later: those of a page whose header cannot be written yet, or of a turned side,
// whose runs arrive top-down and go out bottom-up. The storage is kept from page to page.
class RunStore {
  public:
    RunStore() = default;
    ~RunStore();
    RunStore(const RunStore&) = delete;
    RunStore& operator=(const RunStore&) = delete;

    // Keeps a copy; false when memory is exhausted.
    bool Keep(const std::uint8_t* coded, std::size_t length, std::uint32_t lines);
    // Writes the runs kept, in the order they came or the other way round, and forgets them.
    // 0, or the status of the first run that could not be written (the rest is forgotten).
    int WriteAll(bool backwards);
    // Forgets the runs kept.
    void Clear() { used_ = 0; }
    bool Empty() const { return used_ == 0; }

  private:
    std::uint8_t* data_ = nullptr;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
};
