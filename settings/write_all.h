// Whole-block writes to a descriptor.
#pragma once

#include <cstdint>
#include <span>

// Writes all of data, resuming after partial writes and interruptions; false on failure, or
// when giveUp (if given) returns true before a write.
bool WriteAll(int fd, std::span<const std::uint8_t> data, bool (*giveUp)() = nullptr);
