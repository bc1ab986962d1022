/*
 * Fills a zeroed block of kPageHeaderSize bytes with the format name and the few fields the tests
 * need, each a 32-bit big-endian number at a fixed offset.
 */
#include "tests/tools/page_header.h"

#include "tools/job_stream.h"

namespace qvjobtest {

std::string PageHeader(std::uint32_t width, std::uint32_t height, std::uint32_t colours) {
    std::string h(qvjob::kPageHeaderSize, '\0');
    h.replace(0, 9, "PwgRaster");
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            // Highest byte first: 300 is stored as 00 00 01 2c.
            h[at + i] = static_cast<char>(v >> (24 - 8 * i));
        }
    };
    put(276, 300);
    put(280, 300);
    put(372, width);
    put(376, height);
    put(384, 8);
    put(388, 8 * colours);
    // Bytes per line, equal to width times colours only because each colour takes one byte.
    put(392, width * colours);
    put(400, colours == 3 ? 19 : 18);
    put(420, colours);
    return h;
}

}  // namespace qvjobtest
