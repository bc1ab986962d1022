// The job-setting log carried by the PJL header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "filter_base/filter_job.h"

// The job-setting log line for the job: the driver identification and the six hexadecimal
// fields of the job's settings in the printer's codes (borderless: the paper has no margins).
std::string BuildJobSettingLog(const FilterJob* job, std::int16_t borderless);
// Copies at most bufferSize bytes of the log into buffer; returns the full length of the log.
std::size_t GetJobSettingLog(const FilterJob* job, std::int16_t borderless, char* buffer,
                             std::size_t bufferSize);

// value in uppercase hexadecimal, padded with 0 on the left to width digits (4: the value as
// an unsigned 16-bit number, 8: as an unsigned 32-bit number).
std::string HexField(std::uint32_t value, int width);
