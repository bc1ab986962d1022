// Reading a printer job stream: the PJL header, the PWG raster pages and the PJL footer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace qvjob {

struct PjlLine {
    std::size_t offset;  // first byte of the line in the stream
    std::string text;    // without its line end
};

struct PageInfo {
    std::size_t offset;  // first byte of the page header
    std::string mediaClass;
    std::string mediaType;
    std::uint32_t resolution[2];
    std::uint32_t pageSize[2];  // points
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bitsPerColor;
    std::uint32_t bitsPerPixel;
    std::uint32_t bytesPerLine;
    std::uint32_t colorOrder;
    std::uint32_t colorSpace;
    std::uint32_t numColors;
    std::size_t records;    // coded lines, each standing for one or more raster lines
    std::size_t bodyBytes;  // bytes of the coded lines
};

struct JobInfo {
    std::vector<PjlLine> header;   // between the first UEL and the switch into PWG raster
    std::size_t rasterOffset = 0;  // the sync word "RaS2"
    std::vector<PageInfo> pages;
    std::size_t footerOffset = 0;
    std::vector<PjlLine> footer;  // lines between the two closing UELs
};

struct StreamError {
    std::size_t offset = 0;
    std::string message;
};

// Receives the decoded pages line by line, so that no page needs to be held whole: a page header
// may claim far more lines than the stream holds. begin is called once the page header is read;
// line with each raster line (bytesPerLine bytes, top line first, as they stand in the stream);
// end after the last line. A callback that returns false stops the reading (reported as an
// error). When the stream turns out malformed inside a page, end is not called for it.
struct PageSink {
    std::function<bool(const PageInfo&)> begin;
    std::function<bool(std::span<const std::uint8_t>)> line;
    std::function<bool(const PageInfo&)> end;
};

// Reads a whole job. True when the stream is well formed; otherwise false with the byte offset
// and reason in error, and job holding everything read before the fault. Each page's body is
// checked against its header line by line; lines are passed on only when a sink is given.
bool ReadJob(std::span<const std::uint8_t> data, JobInfo* job, StreamError* error,
             const PageSink& sink = {});

// The PJL line as it can be shown: the hold key masked, control bytes written as <ESC> or \xNN.
std::string ShowPjlLine(const std::string& text);

constexpr std::size_t kPageHeaderSize = 1796;
constexpr char kUel[] = "\x1b%-12345X";
constexpr std::size_t kUelSize = 9;

}  // namespace qvjob
