#include "spool_common/option_names.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "settings/param_ops.h"
#include "settings/param_table.h"

namespace qvspool {
namespace {

constexpr LpValue kSides[] = {
    {"one-sided", "None"},
    {"two-sided-long-edge", "DuplexNoTumble"},
    {"two-sided-short-edge", "DuplexTumble"},
};
constexpr LpValue kColorModes[] = {
    {"auto", "Auto"},
    {"color", "FullColor"},
    {"monochrome", "Mono"},
};
constexpr LpValue kQualities[] = {
    {"3", "Draft"},
    {"4", "Normal"},
    {"5", "Fine"},
};
constexpr LpValue kCollate[] = {
    {"true", "ON"},
    {"false", "OFF"},
};
// PWG media-type keywords for the model's media.
constexpr LpValue kMediaTypes[] = {
    {"stationery", "Plain"},
    {"stationery-lightweight", "Thin"},
    {"stationery-heavyweight", "Thick"},
    {"cardstock", "Thicker"},
    {"stationery-recycled", "Recycled"},
    {"envelope", "Env"},
    {"labels", "Label"},
    {"photographic-glossy", "Glossy"},
    {"stationery-inkjet", "Inkjet"},
};
// PWG media-source keywords for the model's trays.
constexpr LpValue kMediaSources[] = {
    {"auto", "AutoSelect"}, {"tray-1", "Tray1"}, {"tray-2", "Tray2"},  {"tray-3", "Tray3"},
    {"tray-4", "Tray4"},    {"tray-5", "Tray5"}, {"manual", "Manual"}, {"by-pass-tray", "MPTray"},
};

constexpr LpOption kLpOptions[] = {
    {"media", "PageSize", {}, true},
    {"copies", "Copies", {}, false},
    {"sides", "QVDuplex", kSides, false},
    {"print-color-mode", "QVMonoColor", kColorModes, false},
    {"print-quality", "QVResolution", kQualities, false},
    {"collate", "Collate", kCollate, false},
    {"media-type", "MediaType", kMediaTypes, true},
    {"media-source", "InputSlot", kMediaSources, true},
};

struct ShortMedia {
    std::string_view name;
    double width;
    double height;
    bool inches;
};

// Common names of sheet sizes, as lp users and other systems write them.
constexpr ShortMedia kShortMedia[] = {
    {"a3", 297, 420, false},       {"a4", 210, 297, false},
    {"a5", 148, 210, false},       {"a6", 105, 148, false},
    {"b4", 257, 364, false},       {"jis-b4", 257, 364, false},
    {"jis-b5", 182, 257, false},   {"iso-b5", 176, 250, false},
    {"jis-b6", 128, 182, false},   {"letter", 8.5, 11, true},
    {"legal", 8.5, 14, true},      {"tabloid", 11, 17, true},
    {"ledger", 11, 17, true},      {"executive", 7.25, 10.5, true},
    {"4x6", 4, 6, true},           {"5x7", 5, 7, true},
    {"5x8", 5, 8, true},           {"3.5x5", 3.5, 5, true},
    {"3x5", 3, 5, true},           {"dl", 110, 220, false},
    {"c5", 162, 229, false},       {"com10", 4.125, 9.5, true},
    {"env10", 4.125, 9.5, true},   {"monarch", 3.875, 7.5, true},
    {"postcard", 100, 148, false}, {"hagaki", 100, 148, false},
    {"16k", 195, 270, false},
};

constexpr double kPointsPerInch = 72.0;
constexpr double kMillimetresPerInch = 25.4;
// Sheet sizes in the paper files are whole points.
constexpr double kSizeTolerance = 1.5;

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), Lower);
    return out;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

bool ParseNumber(std::string_view text, double& number) {
    if (text.empty()) {
        return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    return ec == std::errc{} && end == text.data() + text.size() && number > 0;
}

// "<width>x<height>mm" or "...in" into points.
bool ParseDimensions(std::string_view text, double& width, double& height) {
    double scale = 0;
    if (text.ends_with("mm")) {
        scale = kPointsPerInch / kMillimetresPerInch;
    } else if (text.ends_with("in")) {
        scale = kPointsPerInch;
    } else {
        return false;
    }
    text.remove_suffix(2);
    const std::size_t x = text.find('x');
    if (x == std::string_view::npos || !ParseNumber(text.substr(0, x), width) ||
        !ParseNumber(text.substr(x + 1), height)) {
        return false;
    }
    width *= scale;
    height *= scale;
    return true;
}

bool SameSize(const PaperSize& paper, double width, double height) {
    auto near = [](double a, int b) { return std::fabs(a - b) <= kSizeTolerance; };
    return (near(width, paper.widthPoints) && near(height, paper.heightPoints)) ||
           (near(height, paper.widthPoints) && near(width, paper.heightPoints));
}

bool IsWholeNumber(std::string_view text, int& number) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

std::string Joined(std::span<const std::string> names, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            text += i + 1 == names.size() ? last : ", ";
        }
        text += names[i];
    }
    return text;
}

// The names of every value, for a message when none is close to what was typed.
std::string ValueList(std::span<const std::string> names) {
    constexpr std::size_t kMostListed = 8;
    if (names.empty() || names.size() > kMostListed) {
        return {};
    }
    return " (values: " + Joined(names, " or ") + ")";
}

std::string Suggestion(std::string_view typed, std::span<const std::string> names) {
    const std::string close = DidYouMean(typed, names);
    return close.empty() ? ValueList(names) : close;
}

// The names a user may give for a setting's values: the model's value names and the lp values
// that stand for values the model allows.
std::vector<std::string> ValueNames(const Setting& setting, const LpOption* lp) {
    std::vector<std::string> names;
    if (lp != nullptr) {
        for (const LpValue& value : lp->values) {
            for (const SettingChoice& choice : setting.choices) {
                if (choice.valueName == value.valueName) {
                    names.emplace_back(value.lp);
                }
            }
        }
    }
    if (lp == nullptr || lp->takesModelNames) {
        for (const SettingChoice& choice : setting.choices) {
            names.push_back(choice.valueName);
        }
    }
    return names;
}

const Setting* SettableSetting(const ModelData& data, std::string_view key) {
    const Setting* setting = data.Find(key);
    return setting != nullptr && !setting->option.empty() ? setting : nullptr;
}

int NumericChange(const ModelData& data, const Setting& setting, std::string_view value,
                  std::vector<SettingChange>& changes, std::string& error) {
    const std::string range =
        std::to_string(setting.minimum) + ".." + std::to_string(setting.maximum);
    int number = 0;
    if (!IsWholeNumber(value, number)) {
        error = "not a number (" + setting.key + " takes " + range + ")";
        return 2;
    }
    if (number < setting.minimum || number > setting.maximum) {
        error = "out of the " + data.model + "'s range " + range;
        return 2;
    }
    changes.emplace_back(setting.key, std::to_string(number));
    return 0;
}

// A value name of the setting, checked against the model.
int ListChange(const ModelData& data, const Setting& setting, std::string_view valueName,
               std::span<const std::string> suggestions, std::string_view typed,
               std::vector<SettingChange>& changes, std::string& error) {
    const SettingChange change(setting.key, std::string(valueName));
    std::string reason;
    const int check = CheckSettingChange(data, change, reason);
    if (check == 0) {
        changes.push_back(change);
        return 0;
    }
    if (check == kChangeNotAllowed) {
        error = "the " + data.model + " does not allow this value" + DidYouMean(typed, suggestions);
    } else {
        error = "not a value of this setting" + Suggestion(typed, suggestions);
    }
    return 2;
}

// The model's value for what the user typed: an lp value, or a value or display name of the
// model in any case; empty when there is none.
std::string LenientValue(const Setting& setting, const LpOption& lp, std::string_view typed) {
    for (const LpValue& value : lp.values) {
        if (SameIgnoringCase(value.lp, typed)) {
            return std::string(value.valueName);
        }
    }
    if (lp.takesModelNames) {
        for (const SettingChoice& choice : setting.choices) {
            if (SameIgnoringCase(choice.valueName, typed) ||
                SameIgnoringCase(choice.displayName, typed)) {
                return choice.valueName;
            }
        }
    }
    return {};
}

int MediaChange(const ModelData& data, const Setting& setting, std::string_view name,
                std::vector<SettingChange>& changes, std::string& error) {
    if (const PaperSize* paper = FindMedia(data, name)) {
        changes.emplace_back(setting.key, paper->name);
        return 0;
    }
    double width = 0;
    double height = 0;
    if (MediaSizeOfName(name, width, height)) {
        const auto mm = [](double points) {
            return std::to_string(
                static_cast<int>(std::lround(points * kMillimetresPerInch / kPointsPerInch)));
        };
        error = "the " + data.model + " has no paper of that size (" + mm(width) + " x " +
                mm(height) + " mm)";
        return 2;
    }
    std::vector<std::string> names;
    for (const PaperSize& paper : data.papers) {
        names.push_back(paper.name);
    }
    for (const ShortMedia& media : kShortMedia) {
        if (FindMedia(data, media.name) != nullptr) {
            names.emplace_back(media.name);
        }
    }
    error =
        "the " + data.model + " has no paper size " + std::string(name) + DidYouMean(name, names);
    return 2;
}

// A tray or media type in lp's media list; nonzero when the part is neither.
int MediaListPart(const ModelData& data, std::string_view part,
                  std::vector<SettingChange>& changes) {
    for (std::string_view name : {"media-source", "media-type"}) {
        const LpOption* lp = FindLpOption(name);
        const Setting* setting = SettableSetting(data, lp->key);
        if (setting == nullptr) {
            continue;
        }
        const std::string valueName = LenientValue(*setting, *lp, part);
        std::string error;
        if (!valueName.empty() &&
            ListChange(data, *setting, valueName, {}, part, changes, error) == 0) {
            return 0;
        }
    }
    return 1;
}

}  // namespace

std::span<const LpOption> LpOptions() {
    return kLpOptions;
}

const LpOption* FindLpOption(std::string_view name) {
    for (const LpOption& option : kLpOptions) {
        if (SameIgnoringCase(option.name, name)) {
            return &option;
        }
    }
    return nullptr;
}

bool MediaSizeOfName(std::string_view name, double& widthPoints, double& heightPoints) {
    // PWG self-describing: class_name_<width>x<height><unit>.
    const std::size_t first = name.find('_');
    const std::size_t last = name.rfind('_');
    if (first != std::string_view::npos && last != first && last > first + 1 &&
        ParseDimensions(name.substr(last + 1), widthPoints, heightPoints)) {
        return true;
    }
    std::string lowered = Lowered(name);
    for (std::string_view prefix : {"iso-", "na-"}) {
        if (lowered.starts_with(prefix) && lowered.size() > prefix.size()) {
            lowered.erase(0, prefix.size());
        }
    }
    for (const ShortMedia& media : kShortMedia) {
        if (media.name == lowered) {
            const double scale =
                media.inches ? kPointsPerInch : kPointsPerInch / kMillimetresPerInch;
            widthPoints = media.width * scale;
            heightPoints = media.height * scale;
            return true;
        }
    }
    return false;
}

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
        if (SameSize(paper, width, height) &&
            (found == nullptr || (found->borderless && !paper.borderless))) {
            found = &paper;
        }
    }
    return found;
}

int ResolveOption(const ModelData& data, std::string_view name, std::string_view value,
                  std::vector<SettingChange>& changes, std::string& error) {
    if (value.empty()) {
        error = "the value is empty";
        return 2;
    }
    // The model's own keys compare exactly, as in the settings file.
    if (const Setting* own = SettableSetting(data, name)) {
        if (own->numeric) {
            return NumericChange(data, *own, value, changes, error);
        }
        const std::vector<std::string> names = ValueNames(*own, nullptr);
        return ListChange(data, *own, value, names, value, changes, error);
    }
    for (const Setting& other : data.others) {
        if (other.key == name) {
            const std::vector<std::string> names = ValueNames(other, nullptr);
            return ListChange(data, other, value, names, value, changes, error);
        }
    }
    const LpOption* lp = FindLpOption(name);
    if (lp == nullptr) {
        std::vector<std::string> names;
        for (const Setting& setting : data.settings) {
            if (!setting.option.empty()) {
                names.push_back(setting.key);
            }
        }
        for (const LpOption& option : kLpOptions) {
            names.emplace_back(option.name);
        }
        error = "'" + std::string(name) + "' is not a setting of the " + data.model +
                DidYouMean(name, names);
        return 2;
    }
    const Setting* setting = SettableSetting(data, lp->key);
    if (setting == nullptr) {
        error = "the " + data.model + " has no setting for " + std::string(lp->name);
        return 2;
    }
    if (setting->numeric) {
        return NumericChange(data, *setting, value, changes, error);
    }
    if (lp->key == "PageSize") {
        if (value.find(',') == std::string_view::npos) {
            return MediaChange(data, *setting, value, changes, error);
        }
        // lp's media list: paper size, tray and media type in any order.
        std::vector<SettingChange> listed;
        while (true) {
            const std::string_view part = value.substr(0, value.find(','));
            if (FindMedia(data, part) != nullptr || MediaListPart(data, part, listed) != 0) {
                if (MediaChange(data, *setting, part, listed, error) != 0) {
                    error = std::string(part) + ": " + error;
                    return 2;
                }
            }
            if (part.size() == value.size()) {
                break;
            }
            value.remove_prefix(part.size() + 1);
        }
        changes.insert(changes.end(), listed.begin(), listed.end());
        return 0;
    }
    const std::vector<std::string> names = ValueNames(*setting, lp);
    std::string valueName = LenientValue(*setting, *lp, value);
    if (valueName.empty()) {
        error = "not a value of " + std::string(lp->name) + Suggestion(value, names);
        return 2;
    }
    return ListChange(data, *setting, valueName, names, value, changes, error);
}

std::vector<std::string> ClosestNames(std::string_view name,
                                      std::span<const std::string> candidates, std::size_t max) {
    const std::string wanted = Lowered(name);
    const std::size_t allowed = std::max<std::size_t>(1, (wanted.size() + 1) / 3);
    std::vector<std::pair<std::size_t, std::string>> scored;
    for (const std::string& candidate : candidates) {
        const std::string lowered = Lowered(candidate);
        std::size_t distance = EditDistance(wanted, lowered);
        if (wanted.size() >= 3 && lowered.find(wanted) != std::string::npos) {
            distance = std::min<std::size_t>(distance, 1);
        }
        const bool seen = std::any_of(scored.begin(), scored.end(),
                                      [&](const auto& entry) { return entry.second == candidate; });
        if (distance <= allowed && !seen) {
            scored.emplace_back(distance, candidate);
        }
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (std::size_t i = 0; i < scored.size() && i < max; ++i) {
        names.push_back(scored[i].second);
    }
    return names;
}

std::string DidYouMean(std::string_view name, std::span<const std::string> candidates) {
    const std::vector<std::string> names = ClosestNames(name, candidates);
    if (names.empty()) {
        return {};
    }
    return " (did you mean " + Joined(names, " or ") + "?)";
}

}  // namespace qvspool
