// RGB to 8-bit grey; the loop itself is in pixel_kernels.cpp.
#include "output/gray_conversion.h"

#include "output/pixel_kernels.h"

void ConvertToGray(std::uint8_t* dst, const std::uint8_t* src, std::int16_t count) {
    if (count <= 0) {
        return;
    }
    kernels::SelectedKernels().convertToGray(dst, src, count);
}
