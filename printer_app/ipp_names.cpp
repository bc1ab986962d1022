/*
 * Translates setting values into IPP keywords and numbers by exact, case-sensitive comparison.
 * Three of the string functions are plain wrappers around Lookup and hand its empty result on as
 * "no keyword"; the media type function builds a name instead when the table has none, so it
 * returns an owned string. Nothing here keeps state, so calls can come in any order.
 */
#include "printer_app/ipp_names.h"

#include <array>
#include <cctype>
#include <utility>

namespace qvapp {
namespace {

using Pair = std::pair<std::string_view, std::string_view>;

constexpr std::array kSources = {
    Pair{"AutoSelect", "auto"},     Pair{"Tray1", "tray-1"},  Pair{"Tray2", "tray-2"},
    Pair{"Tray3", "tray-3"},        Pair{"Tray4", "tray-4"},  Pair{"Tray5", "tray-5"},
    Pair{"MPTray", "by-pass-tray"}, Pair{"Manual", "manual"},
};

// Registered media-type keywords for the values that have a close equivalent.
constexpr std::array kMediaTypes = {
    Pair{"Plain", "stationery"},
    Pair{"Thin", "stationery-lightweight"},
    Pair{"Thick", "stationery-heavyweight"},
    Pair{"Thicker", "cardstock"},
    Pair{"Env", "envelope"},
    Pair{"EnvThin", "envelope-lightweight"},
    Pair{"EnvThick", "envelope-heavyweight"},
    Pair{"Label", "labels"},
    Pair{"Glossy", "photographic-glossy"},
    Pair{"Inkjet", "stationery-inkjet"},
};

constexpr std::array kColorModes = {
    Pair{"Auto", "auto"},
    Pair{"FullColor", "color"},
    Pair{"Mono", "monochrome"},
};

constexpr std::array kSides = {
    Pair{"None", "one-sided"},
    Pair{"DuplexNoTumble", "two-sided-long-edge"},
    Pair{"DuplexTumble", "two-sided-short-edge"},
};

template <std::size_t N>
std::string_view Lookup(const std::array<Pair, N>& table, std::string_view value) {
    for (const Pair& pair : table) {
        if (pair.first == value) {
            return pair.second;
        }
    }
    // An empty view can stand for "no match" because no table maps a value to an empty keyword. A
    // match views a string literal, so it stays valid after the call.
    return {};
}

}  // namespace

std::string_view SourceKeyword(std::string_view inputSlot) {
    return Lookup(kSources, inputSlot);
}

std::string MediaTypeKeyword(std::string_view mediaType) {
    const std::string_view registered = Lookup(kMediaTypes, mediaType);
    if (!registered.empty()) {
        return std::string(registered);
    }
    // "Bond" is not in the table, for example, and becomes "quorvel-bond".
    std::string keyword = "quorvel-";
    for (const char c : mediaType) {
        // std::tolower is undefined for negative values other than EOF, so bytes above 0x7f go
        // through unsigned char first.
        keyword += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return keyword;
}

int QualityOf(std::string_view resolution) {
    if (resolution == "Draft") {
        return 3;
    }
    if (resolution == "Normal") {
        return 4;
    }
    if (resolution == "Fine") {
        return 5;
    }
    return 0;
}

std::string_view ColorModeKeyword(std::string_view monoColor) {
    return Lookup(kColorModes, monoColor);
}

std::string_view SidesKeyword(std::string_view duplex) {
    return Lookup(kSides, duplex);
}

}  // namespace qvapp
