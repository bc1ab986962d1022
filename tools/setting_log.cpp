/*
 * Turns the text of a job-setting log back into the names of the settings that could have produced
 * it. DecodeSettingLog checks the identification, works out from the length which optional fields
 * are present, and cuts the rest into fixed-width hexadecimal fields. Each field is parsed and
 * compared with the code of every row in its table, and all matching names are joined, because
 * several settings can share a code. Paper rows are first translated from paper code to log code.
 * The tables are constant and no state is kept between calls.
 */
#include "tools/setting_log.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace qvjob {
namespace {

// These tables are this reader's own copy, kept apart from output/job_setting_log.cpp on
// purpose: the inspector is a second, independent reader of the stream, so a fault in the
// filter's tables shows up as a disagreement instead of being shared.
//
// The log's codes of every setting, written the way the filter composes them; decoding looks up
// every setting that gives the code found, so codes shared by several settings show them all.

struct MediaRow {
    const char* value;
    std::uint32_t code;
};
// Codes are decimal here but hexadecimal in the log: "00000107" is 263, Glossy. Plain and Thick
// share code 1, so that code reads as "Plain or Thick".
constexpr MediaRow kMedia[] = {
    {"Plain", 1},               // inner 0: the default code
    {"Thin", 4},                // inner 1
    {"Thick", 1},               // inner 2
    {"Thicker", 2},             // inner 3
    {"BOND", 5},                // inner 6
    {"Recycled", 9},            // inner 5
    {"Env", 6},                 // inner 7
    {"EnvThin", 8},             // inner 8
    {"EnvThick", 7},            // inner 9
    {"PostCard", 10},           // inner 10
    {"Label", 11},              // inner 11
    {"Glossy", 263},            // inner 12
    {"Inkjet", 261},            // inner 13
    {"IJHagakiCom", 280},       // inner 14
    {"GlossyHagakiCom", 273},   // inner 15
    {"PlainHagakiCom", 283},    // inner 16
    {"IJHagakiAddr", 279},      // inner 17
    {"GlossyHagakiAddr", 272},  // inner 18
    {"PlainHagakiAddr", 282},   // inner 19
};

// The code is the one before translation for the log. A paper and its borderless form share it, so
// the flag decides which translation table PaperLogCode uses.
struct PaperRow {
    const char* value;
    std::uint16_t paperCode;
    bool borderless;
};
constexpr PaperRow kPaper[] = {
    {"A3", 8, false},
    {"QvA3_B_B", 8, true},
    {"B4_S", 12, false},
    {"Tabloid_S", 3, false},
    {"QvLedger_B_B", 3, true},
    {"A4", 9, false},
    {"QvA4_B", 9, true},
    {"Letter", 1, false},
    {"QvLetter_B", 1, true},
    {"Legal", 5, false},
    {"Executive", 7, false},
    {"A5", 11, false},
    {"A6", 70, false},
    {"QvA6_B", 70, true},
    {"ISOB5", 13, false},
    {"JISB5", 34, false},
    {"JISB6", 69, false},
    {"QvPostC4x6_S", 265, false},
    {"QvPostC4x6_B", 265, true},
    {"QvIndexC5x8_S", 266, false},
    {"QvIndexC5x8_B", 266, true},
    {"QvPhotoL_S", 272, false},
    {"QvPhotoL_B", 272, true},
    {"QvPhoto2L_S", 273, false},
    {"QvPhoto2L_B", 273, true},
    {"Postcard", 43, false},
    {"QvHagaki_B", 43, true},
    {"DoublePostcardRotated", 82, false},
    {"EnvDL", 27, false},
    {"EnvC5", 28, false},
    {"Env10", 20, false},
    {"EnvMonarch", 37, false},
    {"Qv3x5", 295, false},
    {"FanFoldGermanLegal", 14, false},
    {"EnvYou4", 91, false},
    {"EnvChou3", 73, false},
    {"EnvChou4", 80, false},
    {"EnvYou2", 306, false},
    {"210x270mm", 74, false},
    {"195x270mm", 77, false},
    {"MexicanLegal", 78, false},
    {"IndianLegal", 79, false},
};

struct CodePair {
    std::uint16_t from;
    std::uint16_t to;
};
constexpr CodePair kBorderlessPaperLog[] = {
    {9, 274}, {43, 277}, {70, 276}, {265, 280}, {266, 281}, {272, 278}, {273, 279},
};
// Stands for each borderless paper without a pair of its own. In kPaper these are codes 8, 3 and
// 1, so "0113" (275) reads as "QvA3_B_B or QvLedger_B_B or QvLetter_B".
constexpr std::uint16_t kBorderlessPaperDefault = 275;
constexpr CodePair kPaperLog[] = {
    {13, 34},  {34, 13},  {69, 88},  {74, 270}, {75, 269},
    {77, 268}, {78, 309}, {79, 310}, {80, 74},  {295, 261},
};

// Translates once and returns at the first match; the result must not be looked up again. Codes 13
// and 34 swap, so a second pass would undo the first, and 80 becomes 74 while 74 itself becomes
// 270: "004A" (74) in the log therefore means EnvChou4. A bordered paper without a pair keeps its
// code.
std::uint32_t PaperLogCode(const PaperRow& row) {
    if (row.borderless) {
        for (const CodePair& p : kBorderlessPaperLog) {
            if (p.from == row.paperCode) {
                return p.to;
            }
        }
        return kBorderlessPaperDefault;
    }
    for (const CodePair& p : kPaperLog) {
        if (p.from == row.paperCode) {
            return p.to;
        }
    }
    return row.paperCode;
}

struct NamedCode {
    const char* value;
    std::uint32_t code;
};
constexpr NamedCode kQuality[] = {
    {"Draft", 1},
    {"Normal", 2},
    {"Fine", 3},
    {"(resolution 3, no item)", 4},
};
constexpr NamedCode kColour[] = {
    {"Mono", 1},
    {"FullColor", 2},
    {"Auto", 2},
};
constexpr NamedCode kDuplex[] = {
    {"None", 0x0000},
    {"DuplexTumble", 0x0102},
    {"DuplexNoTumble", 0x0100},
};
constexpr NamedCode kSource[] = {
    {"Tray1", 1},   {"Tray2", 2},    {"Tray3", 256}, {"Tray4", 257},
    {"Tray5", 270}, {"MPTray", 258}, {"Manual", 4},  {"AutoSelect", 7},
};

constexpr std::string_view kIdentification = "I000403611";

// Empty text gives 0, not nullopt, which is why Field checks for a left-out code separately. There
// is no overflow check: the widest field is 8 digits, which just fills 32 bits.
std::optional<std::uint32_t> ParseHex(std::string_view text) {
    std::uint32_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;  // the filter writes uppercase digits only
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
}

// Joins the names in table order and returns an empty string when no row has the code. codeOf lets
// one search serve both plain codes and translated paper codes.
template <typename Rows, typename CodeOf>
std::string Names(const Rows& rows, std::uint32_t code, CodeOf codeOf) {
    std::string names;
    for (const auto& row : rows) {
        if (codeOf(row) == code) {
            names += names.empty() ? "" : " or ";
            names += row.value;
        }
    }
    return names;
}

LogField Field(const char* name, std::string_view code, std::string names) {
    LogField field{name, std::string(code), std::move(names)};
    // The empty code must be tested first: a left-out duplex field parses as 0 and arrives here
    // with the name "None", which must not be shown as if it had been logged.
    if (code.empty()) {
        field.value = "(left out)";
    } else if (field.value.empty()) {
        field.value = "(unknown code)";
    }
    return field;
}

std::uint32_t CodeOf(const NamedCode& row) {
    return row.code;
}

bool Known(std::span<const NamedCode> rows, std::string_view text) {
    std::optional<std::uint32_t> code = ParseHex(text);
    if (!code) {
        return false;
    }
    for (const NamedCode& r : rows) {
        if (r.code == *code) {
            return true;
        }
    }
    return false;
}

}  // namespace

DecodedLog DecodeSettingLog(std::string_view text) {
    DecodedLog log;
    if (!text.starts_with(kIdentification)) {
        log.problem = "the log does not begin with the driver identification I000403611";
        return log;
    }
    std::string_view rest = text.substr(kIdentification.size());
    // media 8, quality 4 or none, paper 4, colour 4, duplex 4 or none, source 4.
    bool hasQuality;
    bool hasDuplex;
    // With both optional fields the length is 8 + 5 x 4 = 28, and with neither 8 + 3 x 4 = 20.
    if (rest.size() == 28) {
        hasQuality = hasDuplex = true;
    } else if (rest.size() == 20) {
        hasQuality = hasDuplex = false;
    } else if (rest.size() == 24) {
        // One field is left out: the colour field (0001 or 0002) tells which.
        hasQuality = Known(kColour, rest.substr(16, 4)) && Known(kQuality, rest.substr(8, 4));
        hasDuplex = !hasQuality;
    } else {
        log.problem =
            "the log has " + std::to_string(text.size()) + " characters; 30, 34 or 38 are possible";
        return log;
    }
    std::size_t at = 0;
    // Each call moves the position on, so the fields must be taken in log order. A left-out field
    // takes nothing, and the widths taken add up to the length checked above.
    auto take = [&](std::size_t width) {
        std::string_view field = rest.substr(at, width);
        at += width;
        return field;
    };
    std::string_view media = take(8);
    std::string_view quality = hasQuality ? take(4) : std::string_view{};
    std::string_view paper = take(4);
    std::string_view colour = take(4);
    std::string_view duplex = hasDuplex ? take(4) : std::string_view{};
    std::string_view source = take(4);

    // Text that is not uppercase hexadecimal gives an empty name, which Field then shows as an
    // unknown code.
    auto decode = [](std::string_view code, auto lookup) -> std::string {
        std::optional<std::uint32_t> value = ParseHex(code);
        return value ? lookup(*value) : std::string{};
    };
    log.fields.push_back(Field("media", media, decode(media, [](std::uint32_t c) {
                                   return Names(kMedia, c,
                                                [](const MediaRow& r) { return r.code; });
                               })));
    log.fields.push_back(Field("quality", quality, decode(quality, [](std::uint32_t c) {
                                   return Names(kQuality, c, CodeOf);
                               })));
    log.fields.push_back(Field("paper", paper, decode(paper, [](std::uint32_t c) {
                                   // Translating every row forwards and comparing the results
                                   // avoids an inverse table and finds all papers that share a log
                                   // code.
                                   return Names(kPaper, c, PaperLogCode);
                               })));
    log.fields.push_back(Field("colour", colour, decode(colour, [](std::uint32_t c) {
                                   return Names(kColour, c, CodeOf);
                               })));
    log.fields.push_back(Field("duplex", duplex, decode(duplex, [](std::uint32_t c) {
                                   return Names(kDuplex, c, CodeOf);
                               })));
    log.fields.push_back(Field("source", source, decode(source, [](std::uint32_t c) {
                                   return Names(kSource, c, CodeOf);
                               })));
    // Valid means that the identification and length fit; single fields may still hold unknown
    // codes. All six entries are present, left-out ones included.
    log.valid = true;
    return log;
}

}  // namespace qvjob
