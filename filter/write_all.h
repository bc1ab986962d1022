// Whole-block writes to a descriptor.
#pragma once

#include <cstdint>
#include <span>

// Writes all of data, resuming after partial writes and interruptions; false on failure.
bool WriteAll(int fd, std::span<const std::uint8_t> data);
