// RGB to 8-bit grey.
#pragma once

#include <cstdint>

// Converts count RGB pixels of src into count grey bytes at dst, exactly as the weights 0.30,
// 0.59 and 0.11 summed in extended precision and truncated give. Nothing for count <= 0.
void ConvertToGray(std::uint8_t* dst, const std::uint8_t* src, std::int16_t count);
