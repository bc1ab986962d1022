// The job-setting log: a fixed driver identification and six hexadecimal fields that record
// the job's settings in the printer's own codes.
#include "output/job_setting_log.h"

#include <cstring>
#include <string_view>

#include "output/paper_codes.h"
#include "settings/table_lookup.h"

namespace {

// "I000", then 4 and 0 in decimal, then "3611".
constexpr std::string_view kDriverIdPrefix = "I000";
constexpr int kDriverIdMajor = 4;
constexpr int kDriverIdMinor = 0;
constexpr std::string_view kDriverIdSuffix = "3611";

struct LogCode {
    std::int16_t key;
    std::uint32_t code;
};

// Media log code by media type.
constexpr LogCode kMediaLogCodes[] = {
    {1, 4},     // Thin Paper
    {2, 1},     // Thick Paper
    {3, 2},     // Thicker Paper
    {4, 1},     // (no MediaType item)
    {5, 9},     // Recycled Paper
    {6, 5},     // Bond Paper
    {7, 6},     // Envelopes
    {8, 8},     // Env.Thin
    {9, 7},     // Env.Thick
    {10, 10},   // PostCard
    {11, 11},   // Label
    {12, 263},  // Glossy Paper
    {13, 261},  // Inkjet Paper
    {14, 280},  // Inkjet HagakiUra
    {15, 273},  // Glossy HagakiUra
    {16, 283},  // Plain HagakiUra
    {17, 279},  // Inkjet HagakiAtena
    {18, 272},  // Glossy HagakiAtena
    {19, 282},  // Plain HagakiAtena
};
constexpr std::uint32_t kOtherMediaLogCode = 1;  // Plain Paper and every unknown type

// Paper log code by paper code, borderless.
constexpr LogCode kBorderlessPaperLogCodes[] = {
    {paper::kA4, 274},        // A4 (Borderless)
    {paper::kPostcard, 277},  // Postcard 1 (Borderless)
    {paper::kA6, 276},        // A6 (Borderless)
    {paper::k4x6, 280},       // 4 x 6 (Borderless)
    {paper::k5x8, 281},       // 5 x 8 in (Borderless)
    {paper::k3_5x5, 278},     // 3.5 x 5 in (Borderless)
    {paper::k5x7, 279},       // 5 x 7 in (Borderless)
};
constexpr std::uint32_t kOtherBorderlessPaperLogCode = 275;

// Paper log code by paper code, with borders; any other paper code is its own log code.
constexpr LogCode kPaperLogCodes[] = {
    {paper::kIsoB5, 34},          // ISO B5
    {paper::kJisB5, 13},          // JIS B5
    {paper::kJisB6, 88},          // JIS B6
    {paper::k270mm, 270},         // 270mm Paper
    {paper::kRoc16K, 269},        // (no PageSize item)
    {paper::k16K195x270, 268},    // 16K(195x270mm)
    {paper::kMexicanLegal, 309},  // Mexico Legal
    {paper::kIndiaLegal, 310},    // India Legal
    {paper::kEnvChou4, 74},       // N4 Envelope
    {paper::k3x5, 261},           // 3 x 5
};

// Slot log code by input slot.
constexpr LogCode kSlotLogCodes[] = {
    {1, 1},    // Tray1
    {2, 2},    // Tray2
    {3, 256},  // Tray3
    {4, 257},  // Tray4
    {5, 270},  // Tray5
    {6, 258},  // MPTray
    {7, 4},    // Manual
};
constexpr std::uint32_t kOtherSlotLogCode = 7;  // AutoSelect and every unknown slot

struct LogText {
    std::int16_t key;
    std::string_view text;
};

// Print-quality field by resolution; other resolutions leave the field out.
constexpr LogText kQualityFields[] = {
    {0, "0001"},
    {1, "0002"},
    {2, "0003"},
    {3, "0004"},
};

// Duplex field by duplex mode: simplex or duplex, then short edge or not. Other values leave
// the field out.
constexpr LogText kDuplexFields[] = {
    {0, "0000"},
    {1, "0102"},
    {2, "0100"},
};

constexpr std::string_view kMonoField = "0001";
constexpr std::string_view kColorField = "0002";

std::uint32_t CodeOf(const auto& table, std::int16_t key, std::uint32_t otherCode) {
    const LogCode* row = FindRow(table, &LogCode::key, key);
    return row != nullptr ? row->code : otherCode;
}

std::string_view TextOf(const auto& table, std::int16_t key) {
    const LogText* row = FindRow(table, &LogText::key, key);
    return row != nullptr ? row->text : std::string_view();
}

std::uint32_t PaperLogCode(std::int16_t paperCode, std::int16_t borderless) {
    if (borderless != 0) {
        return CodeOf(kBorderlessPaperLogCodes, paperCode, kOtherBorderlessPaperLogCode);
    }
    return CodeOf(kPaperLogCodes, paperCode, static_cast<std::uint16_t>(paperCode));
}

}  // namespace

std::string HexField(std::uint32_t value, int width) {
    if (width <= 4) {
        value &= 0xFFFFu;
    }
    std::string text(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0 && value != 0; --i) {
        text[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[value & 0xFu];
        value >>= 4;
    }
    return text;
}

std::string BuildJobSettingLog(const FilterJob* job, std::int16_t borderless) {
    std::string log;
    log += kDriverIdPrefix;
    log += std::to_string(kDriverIdMajor);
    log += std::to_string(kDriverIdMinor);
    log += kDriverIdSuffix;
    log += HexField(CodeOf(kMediaLogCodes, job->mediaType, kOtherMediaLogCode), 8);
    log += TextOf(kQualityFields, job->resolution);
    log += HexField(PaperLogCode(job->paperCode, borderless), 4);
    log += job->colorMode == 0 ? kMonoField : kColorField;
    log += TextOf(kDuplexFields, job->duplex);
    log += HexField(CodeOf(kSlotLogCodes, job->inputSlot, kOtherSlotLogCode), 4);
    return log;
}

std::size_t GetJobSettingLog(const FilterJob* job, std::int16_t borderless, char* buffer,
                             std::size_t bufferSize) {
    const std::string log = BuildJobSettingLog(job, borderless);
    const std::size_t copied = log.size() < bufferSize ? log.size() : bufferSize;
    std::memcpy(buffer, log.data(), copied);
    std::memset(buffer + copied, 0, bufferSize - copied);
    return log.size();
}
