// The rendered pages of a document, kept in an unnamed temporary file so that they can be sent
// more than once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qvspool {

struct SpooledPage {
    std::uint64_t offset = 0;  // first byte of the PPM header in the spool file
    std::uint64_t size = 0;    // header and raster
    unsigned width = 0;
    unsigned height = 0;
    bool white = false;  // every raster byte is 255
};

class PageSpool {
  public:
    PageSpool() = default;
    ~PageSpool();
    PageSpool(const PageSpool&) = delete;
    PageSpool& operator=(const PageSpool&) = delete;

    // Reads a stream of binary PPM pages (P6, maxval 255) from fd into a new file in folder.
    // Returns 0, or 1 with a one-line reason in error.
    int Fill(int fd, const std::string& folder, std::string& error);

    const std::vector<SpooledPage>& pages() const { return pages_; }

    // Pages given line by line instead of Fill: Open, then for each page AddPage, its lines
    // (width * 3 bytes each) and EndPage, which makes the lines it did not get white. 0, or 1
    // with the reason.
    int Open(const std::string& folder, std::string& error);
    int AddPage(unsigned width, unsigned height, std::string& error);
    int AddLine(std::span<const std::uint8_t> line, std::string& error);
    int EndPage(std::string& error);

    // Writes one page to fd; a white page of width x height when page is null. 0, or 1 with
    // the reason.
    int Send(const SpooledPage* page, unsigned width, unsigned height, int fd,
             std::string& error) const;

    // One line of a spooled page, width * 3 bytes, into line. 0, or 1 with the reason.
    int ReadLine(const SpooledPage& page, unsigned y, std::span<std::uint8_t> line,
                 std::string& error) const;

  private:
    int fd_ = -1;
    unsigned linesAdded_ = 0;
    std::vector<SpooledPage> pages_;
};

}  // namespace qvspool
