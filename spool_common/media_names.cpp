/*
 * Translates between paper names and sheet sizes. A name is either parsed for the dimensions
 * written in it or looked up among the short names, whose PWG name is then parsed the same way, so
 * the table needs no separate size columns. FindMedia uses this to pick one of the model's papers
 * by size once a match by name has failed. PwgMediaName goes the other way, from a paper's points
 * to the nearest standard name. No state is kept between calls.
 */
#include "spool_common/media_names.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "spool_common/setting_names.h"

namespace qvspool {
namespace {

struct MediaName {
    std::string_view pwg;
    std::string_view shortName;  // empty: none
    // The name IPP clients know for the size; false for a short name's size alone.
    bool standard;
};

// Standard names of the sheet sizes the models print, and the short names lp users and other
// systems write. A size may have several short names; the first row of a size names it.
constexpr MediaName kMediaNames[] = {
    {"iso_a3_297x420mm", "a3", true},
    {"iso_a4_210x297mm", "a4", true},
    {"iso_a5_148x210mm", "a5", true},
    {"iso_a6_105x148mm", "a6", true},
    {"jis_b4_257x364mm", "b4", true},
    {"jis_b4_257x364mm", "jis-b4", true},
    {"jis_b5_182x257mm", "jis-b5", true},
    {"iso_b5_176x250mm", "iso-b5", true},
    {"jis_b6_128x182mm", "jis-b6", true},
    {"na_letter_8.5x11in", "letter", true},
    {"na_legal_8.5x14in", "legal", true},
    {"na_ledger_11x17in", "tabloid", true},
    {"na_ledger_11x17in", "ledger", true},
    {"na_executive_7.25x10.5in", "executive", true},
    {"na_foolscap_8.5x13in", "", true},
    {"na_oficio_8.5x13.4in", "", true},
    {"na_index-4x6_4x6in", "4x6", true},
    {"na_5x7_5x7in", "5x7", true},
    {"na_index-5x8_5x8in", "5x8", true},
    {"oe_photo-l_3.5x5in", "3.5x5", true},
    {"na_index-3x5_3x5in", "3x5", true},
    {"iso_dl_110x220mm", "dl", true},
    {"iso_c5_162x229mm", "c5", true},
    {"iso_c6_114x162mm", "", true},
    {"na_number-10_4.125x9.5in", "com10", true},
    {"na_number-10_4.125x9.5in", "env10", true},
    {"na_monarch_3.875x7.5in", "monarch", true},
    {"jpn_hagaki_100x148mm", "postcard", true},
    {"jpn_hagaki_100x148mm", "hagaki", true},
    {"jpn_oufuku_148x200mm", "", true},
    {"jpn_you4_105x235mm", "", true},
    {"jpn_chou3_120x235mm", "", true},
    {"jpn_chou4_90x205mm", "", true},
    {"om_16k_195x270mm", "16k", false},
};

constexpr double kPointsPerInch = 72.0;
constexpr double kMillimetresPerInch = 25.4;
// Sheet sizes in the paper files are whole points.
constexpr double kSizeTolerance = 1.5;
// A standard name fits a sheet within half a millimetre, in hundredths.
constexpr int kNameTolerance = 50;

// The whole text has to be one number above zero: "8.5" passes, while "8.5 ", "0" and an empty
// text fail. The number may be overwritten even when the result is false.
bool ParseNumber(std::string_view text, double& number) {
    if (text.empty()) {
        return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    return ec == std::errc{} && end == text.data() + text.size() && number > 0;
}

// The "<width>x<height>mm" or "...in" part of a PWG self-describing name, as written.
bool DimensionsOfName(std::string_view name, double& width, double& height, bool& inches) {
    // The size follows the last underscore, and the part between the first and the last must not
    // be empty. In "na_index-4x6_4x6in" they are at 2 and 12, so the text read is "4x6in" and the
    // x in "index" plays no part.
    const std::size_t first = name.find('_');
    const std::size_t last = name.rfind('_');
    if (first == std::string_view::npos || last == first || last <= first + 1) {
        return false;
    }
    std::string_view text = name.substr(last + 1);
    if (text.ends_with("mm")) {
        inches = false;
    } else if (text.ends_with("in")) {
        inches = true;
    } else {
        return false;
    }
    text.remove_suffix(2);
    const std::size_t x = text.find('x');
    return x != std::string_view::npos && ParseNumber(text.substr(0, x), width) &&
           ParseNumber(text.substr(x + 1), height);
}

// Either orientation counts, so a paper stored as 842 by 595 points still matches A4, whose exact
// size is about 595.28 by 841.89.
bool SameSize(const PaperSize& paper, double width, double height) {
    auto near = [](double a, int b) { return std::fabs(a - b) <= kSizeTolerance; };
    return (near(width, paper.widthPoints) && near(height, paper.heightPoints)) ||
           (near(height, paper.widthPoints) && near(width, paper.heightPoints));
}

// Hundredths of millimetres as a decimal number without trailing zeros: 20990 -> "209.9".
std::string Millimetres(int hundredths) {
    std::string text = std::to_string(hundredths / 100);
    const int fraction = hundredths % 100;
    if (fraction != 0) {
        // The tenths digit is written even when it is zero, which keeps the hundredths in their
        // place: 29704 gives "297.04".
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) {
            text += static_cast<char>('0' + fraction % 10);
        }
    }
    return text;
}

}  // namespace

int HundredthsOfPoints(int points) {
    return static_cast<int>(std::lround(points * 2540.0 / kPointsPerInch));
}

bool MediaHundredthsOfName(std::string_view name, int& width, int& length) {
    double w = 0;
    double h = 0;
    bool inches = false;
    if (!DimensionsOfName(name, w, h, inches)) {
        return false;
    }
    // Inches go to whole 1/2540ths, cut as IPP does (4.125 in is 10477).
    const auto convert = [inches](double value) {
        // The small addend keeps a product that should be whole, but lands just below it in
        // floating point, from losing a unit to the floor.
        return static_cast<int>(inches ? std::floor(value * 2540 + 1e-6)
                                       : std::lround(value * 100));
    };
    width = convert(w);
    length = convert(h);
    return true;
}

bool MediaSizeOfName(std::string_view name, double& widthPoints, double& heightPoints) {
    bool inches = false;
    if (DimensionsOfName(name, widthPoints, heightPoints, inches)) {
        const double scale = inches ? kPointsPerInch : kPointsPerInch / kMillimetresPerInch;
        widthPoints *= scale;
        heightPoints *= scale;
        return true;
    }
    std::string lowered = Lowered(name);
    for (std::string_view prefix : {"iso-", "na-"}) {
        if (lowered.starts_with(prefix) && lowered.size() > prefix.size()) {
            lowered.erase(0, prefix.size());
        }
    }
    for (const MediaName& media : kMediaNames) {
        if (!media.shortName.empty() && media.shortName == lowered) {
            // The table's PWG names carry their dimensions, so this second call returns from the
            // branch above and goes no deeper.
            return MediaSizeOfName(media.pwg, widthPoints, heightPoints);
        }
    }
    return false;
}

std::string PwgMediaName(const PaperSize& paper) {
    const int width = HundredthsOfPoints(paper.widthPoints);
    const int length = HundredthsOfPoints(paper.heightPoints);
    std::string_view best;
    int bestDistance = 0;
    for (const MediaName& media : kMediaNames) {
        int w = 0;
        int l = 0;
        if (!media.standard || !MediaHundredthsOfName(media.pwg, w, l)) {
            continue;
        }
        const int dw = std::abs(w - width);
        const int dl = std::abs(l - length);
        // A sheet of 595 by 842 points is 20990 by 29704, which is 10 and 4 away from A4's 21000
        // by 29700. Width is compared with width only, so a sheet stored sideways does not get
        // this name. The strict less-than keeps the earlier row on a tie, as for the two ledger
        // rows.
        if (dw <= kNameTolerance && dl <= kNameTolerance &&
            (best.empty() || dw + dl < bestDistance)) {
            best = media.pwg;
            bestDistance = dw + dl;
        }
    }
    if (!best.empty()) {
        return std::string(best);
    }
    std::string name = "om_";
    for (const char c : paper.name) {
        const bool alnum =
            (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Underscores separate the parts of a PWG name, so one inside the paper's name has to
        // become a hyphen. A paper "card_2" of 300 by 400 points gives
        // "om_card-2_105.83x141.11mm", which DimensionsOfName can read back.
        name += alnum ? LowerAscii(c) : '-';
    }
    return name + "_" + Millimetres(width) + "x" + Millimetres(length) + "mm";
}

// The result points into data.papers and holds only while that vector is left unchanged. Sizes are
// tried last, so a name of the model's own wins over a standard name spelled the same.
const PaperSize* FindMedia(const ModelData& data, std::string_view name) {
    if (const PaperSize* paper = data.FindPaper(name)) {
        return paper;
    }
    for (const PaperSize& paper : data.papers) {
        if (SameIgnoringCase(paper.name, name) || SameIgnoringCase(paper.displayName, name)) {
            return &paper;
        }
    }
    double width = 0;
    double height = 0;
    if (!MediaSizeOfName(name, width, height)) {
        return nullptr;
    }
    const PaperSize* found = nullptr;
    for (const PaperSize& paper : data.papers) {
        // The first paper of the size is kept unless it is borderless and a bordered one comes
        // later. Once a bordered paper is found, nothing replaces it.
        if (SameSize(paper, width, height) &&
            (found == nullptr || (found->borderless && !paper.borderless))) {
            found = &paper;
        }
    }
    return found;
}

std::vector<std::string> ShortMediaNames(const ModelData& data) {
    std::vector<std::string> names;
    for (const MediaName& media : kMediaNames) {
        // Each name goes through the full search, so the list holds just the names that FindMedia
        // can resolve for this model. One size can appear under several names, such as "tabloid"
        // and "ledger".
        if (!media.shortName.empty() && FindMedia(data, media.shortName) != nullptr) {
            names.emplace_back(media.shortName);
        }
    }
    return names;
}

}  // namespace qvspool
