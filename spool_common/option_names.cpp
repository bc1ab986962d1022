/*
 * Turns a name and value typed by a user into changes to the model's settings, or into an error
 * text with suggestions. ResolveOption takes the name first as one of the model's own keys and
 * then as an IPP attribute or lp alias, and hands the value to the numeric, list or media path. A
 * failed call returns 2 with the reason in error and adds nothing to changes. Suggestions come
 * from ClosestNames, which ranks candidates by edit distance.
 */
#include "spool_common/option_names.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "spool_common/media_names.h"
#include "spool_common/setting_names.h"

namespace qvspool {
namespace {

// For these settings a user may also type the model's own value names under an IPP or lp name;
// other list settings accept just the table's keywords there.
constexpr std::string_view kTakeModelNames[] = {kKeyPageSize, kKeyMediaType, kKeyInputSlot};

// A setting as named by a user: its IPP attribute, or an lp alias with values of its own.
struct NamedSetting {
    const SettingName* setting = nullptr;
    std::string_view name;  // as the table writes it
    std::span<const ValueName> values;
};

// IPP names are tried before aliases, so they win if both are spelled alike. An alias whose key
// has no settings entry is passed over, and out is left alone when nothing matches.
bool FindNamedSetting(std::string_view name, NamedSetting& out) {
    for (const SettingName& setting : SettingNames()) {
        if (SameIgnoringCase(setting.ipp, name)) {
            out = {&setting, setting.ipp, setting.values};
            return true;
        }
    }
    for (const LpAlias& alias : LpAliases()) {
        const SettingName* setting = SettingOfKey(alias.key);
        if (setting != nullptr && SameIgnoringCase(alias.name, name)) {
            out = {setting, alias.name, alias.values};
            return true;
        }
    }
    return false;
}

constexpr double kPointsPerInch = 72.0;
constexpr double kMillimetresPerInch = 25.4;

std::size_t EditDistance(std::string_view a, std::string_view b) {
    // One row of the distance table is enough, because each cell needs just its left, upper and
    // diagonal neighbours; diagonal saves the upper-left value before it is overwritten. For "a4"
    // and "a5" the row goes from 0 1 2 to 1 0 1 to 2 1 1, and the last cell, 1, is the result.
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

bool IsWholeNumber(std::string_view text, int& number) {
    // from_chars takes a minus sign but no plus sign or leading blanks, and the end check turns
    // down "12x". A value too large for an int fails too.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

std::string Joined(std::span<const std::string> names, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            // The last separator goes before the final name only: with " or ", three names give
            // "a, b or c" and two give "a or b".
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
    // Close names are preferred and the list of values is the fallback. That list is empty for
    // more than eight names, so a message may end without either.
    const std::string close = DidYouMean(typed, names);
    return close.empty() ? ValueList(names) : close;
}

// The names a user may give for a setting's values: the model's value names and the IPP
// keywords that stand for values the model allows.
std::vector<std::string> ValueNames(const Setting& setting, const NamedSetting* named) {
    std::vector<std::string> names;
    if (named != nullptr) {
        for (const ValueName& value : named->values) {
            for (const SettingChoice& choice : setting.choices) {
                if (choice.valueName == value.value) {
                    names.emplace_back(value.ipp);
                }
            }
        }
    }
    // Model names are offered only where they can be typed: under the model's own key, or for the
    // settings where LenientValue looks at them. Elsewhere they would lead the user to a value
    // that is refused.
    if (named == nullptr || TakesModelNames(setting.key)) {
        for (const SettingChoice& choice : setting.choices) {
            names.push_back(choice.valueName);
        }
    }
    return names;
}

// A setting of the model that its configuration offers a way to change.
const Setting* SettableSetting(const ModelData& data, std::string_view key) {
    // A setting without an option flag is treated like an unknown key, so both give null.
    const Setting* setting = data.FindAny(key);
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
    // The number is written back from its parsed form, so "007" becomes "7".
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
    // Suggestions are compared with the typed text and not with valueName, which may already be a
    // translated keyword. A value that is not allowed gets close names only, while other failures
    // may also get the list of values.
    if (check == kChangeNotAllowed) {
        error = "the " + data.model + " does not allow this value" + DidYouMean(typed, suggestions);
    } else {
        error = "not a value of this setting" + Suggestion(typed, suggestions);
    }
    return 2;
}

// The model's value for what the user typed: an IPP keyword, or a value or display name of the
// model in any case; empty when there is none.
std::string LenientValue(const Setting& setting, const NamedSetting& named,
                         std::string_view typed) {
    // A keyword's value is returned without asking whether the model allows it; ListChange makes
    // that check afterwards. Keywords come first, so they win over a model name spelled the same.
    for (const ValueName& value : named.values) {
        if (SameIgnoringCase(value.ipp, typed)) {
            return std::string(value.value);
        }
    }
    if (TakesModelNames(setting.key)) {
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
    // The name stands for a size that the model lacks, so the message gives the size instead of
    // similar names. For "na_letter_8.5x11in" the 612 by 792 points are shown as "216 x 279 mm".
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
    for (std::string& shortName : ShortMediaNames(data)) {
        names.push_back(std::move(shortName));
    }
    error =
        "the " + data.model + " has no paper size " + std::string(name) + DidYouMean(name, names);
    return 2;
}

// A tray or media type in lp's media list; nonzero when the part is neither.
int MediaListPart(const ModelData& data, std::string_view part,
                  std::vector<SettingChange>& changes) {
    // The tray is tried first, so a word that fits both settings selects the tray.
    for (std::string_view key : {kKeyInputSlot, kKeyMediaType}) {
        NamedSetting named;
        const Setting* setting = SettableSetting(data, key);
        if (setting == nullptr || !FindNamedSetting(IppAttributeOf(key), named)) {
            continue;
        }
        const std::string valueName = LenientValue(*setting, named, part);
        // This error is dropped, because a part that fails for one setting may still fit the next,
        // and the caller words the final message.
        std::string error;
        if (!valueName.empty() &&
            ListChange(data, *setting, valueName, {}, part, changes, error) == 0) {
            return 0;
        }
    }
    return 1;
}

}  // namespace

bool TakesModelNames(std::string_view key) {
    return std::find(std::begin(kTakeModelNames), std::end(kTakeModelNames), key) !=
           std::end(kTakeModelNames);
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
        // Under the model's own key no keyword or size name is translated, and the suggestions are
        // the model's value names alone.
        const std::vector<std::string> names = ValueNames(*own, nullptr);
        return ListChange(data, *own, value, names, value, changes, error);
    }
    NamedSetting named;
    if (!FindNamedSetting(name, named)) {
        std::vector<std::string> names;
        for (const Setting& setting : data.settings) {
            if (!setting.option.empty()) {
                names.push_back(setting.key);
            }
        }
        for (const SettingName& setting : SettingNames()) {
            if (SettableSetting(data, setting.key) != nullptr) {
                names.emplace_back(setting.ipp);
            }
        }
        for (const LpAlias& alias : LpAliases()) {
            names.emplace_back(alias.name);
        }
        error = "'" + std::string(name) + "' is not a setting of the " + data.model +
                DidYouMean(name, names);
        return 2;
    }
    const Setting* setting = SettableSetting(data, named.setting->key);
    if (setting == nullptr) {
        error = "the " + data.model + " has no setting for " + std::string(named.name);
        return 2;
    }
    if (setting->numeric) {
        return NumericChange(data, *setting, value, changes, error);
    }
    if (setting->key == kKeyPageSize) {
        if (value.find(',') == std::string_view::npos) {
            return MediaChange(data, *setting, value, changes, error);
        }
        // lp's media list: paper size, tray and media type in any order.
        std::vector<SettingChange> listed;
        // Changes gather in listed first, so a bad part late in the list leaves the caller's
        // changes untouched. For "a4,tray" the first part is "a4"; removing three characters
        // leaves "tray", which has no comma, so the part equals the rest and the loop ends.
        while (true) {
            const std::string_view part = value.substr(0, value.find(','));
            // A part that names a paper is not tried as a tray or media type. A part that fits
            // nothing also goes to MediaChange, which then fails and supplies the error text.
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
    const std::vector<std::string> names = ValueNames(*setting, &named);
    // The typed word is first translated to a model value; an empty result means no match and must
    // not reach ListChange as a value.
    std::string valueName = LenientValue(*setting, named, value);
    if (valueName.empty()) {
        error = "not a value of " + std::string(named.name) + Suggestion(value, names);
        return 2;
    }
    return ListChange(data, *setting, valueName, names, value, changes, error);
}

std::vector<std::string> ClosestNames(std::string_view name,
                                      std::span<const std::string> candidates, std::size_t max) {
    const std::string wanted = Lowered(name);
    // The distance allowed grows with the length typed: 1 for up to four characters, 2 for five
    // and 3 for eight.
    const std::size_t allowed = std::max<std::size_t>(1, (wanted.size() + 1) / 3);
    std::vector<std::pair<std::size_t, std::string>> scored;
    for (const std::string& candidate : candidates) {
        const std::string lowered = Lowered(candidate);
        std::size_t distance = EditDistance(wanted, lowered);
        // A typed piece of a longer name counts as close whatever the difference in length: "bond"
        // against "heavybond" drops from 5 to 1. Words under three characters are excepted, as
        // they would occur in too many names.
        if (wanted.size() >= 3 && lowered.find(wanted) != std::string::npos) {
            distance = std::min<std::size_t>(distance, 1);
        }
        // Candidates may repeat, as when a paper name equals a short name. The comparison is
        // exact, so names that differ only in case both stay.
        const bool seen = std::any_of(scored.begin(), scored.end(),
                                      [&](const auto& entry) { return entry.second == candidate; });
        if (distance <= allowed && !seen) {
            scored.emplace_back(distance, candidate);
        }
    }
    // The stable sort keeps equally close names in the caller's order, which also decides which of
    // them are cut off at max.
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
    // The leading space lets callers append the result straight to their message, and the empty
    // text above adds nothing to it.
    return " (did you mean " + Joined(names, " or ") + "?)";
}

}  // namespace qvspool
