/*
 * Builds binary PPM pages in memory, a text header and then three bytes per pixel: a 2 by 2 page
 * has 11 header bytes and 12 pixel bytes.
 */
#include "tests/support/ppm_page.h"

namespace qvtest {

std::string PpmHeader(int width, int height) {
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
}

std::string PpmPage(int width, int height, std::uint8_t red, std::uint8_t green,
                    std::uint8_t blue) {
    std::string page = PpmHeader(width, height);
    for (int pixel = 0; pixel < width * height; ++pixel) {
        page += static_cast<char>(red);
        page += static_cast<char>(green);
        page += static_cast<char>(blue);
    }
    return page;
}

}  // namespace qvtest
