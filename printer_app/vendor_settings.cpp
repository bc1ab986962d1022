/*
 * Joins the table of setting names with a model's own data to list its vendor attributes, and maps
 * a chosen IPP value back to the model's value name. VendorSettings builds that list. VendorChange
 * takes one entry of it with a value, checks the value against the entry's range or choices, and
 * then asks the stored settings whether they accept the change. VendorStrings walks the same list
 * for each model to write the labels.
 */
#include "printer_app/vendor_settings.h"

#include <charconv>
#include <set>

namespace qvapp {
namespace {

// A quoted string of a strings file.
std::string Quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // An unescaped quote would end the string early, and a backslash would alter the next
        // character: a"b is written as "a\"b".
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + '"';
}

// The whole text must be a number that fits an int: "12" passes, while "", "12x", " 12" and "+12"
// fail, since from_chars skips no white space and takes no plus sign.
bool ParseNumber(std::string_view text, int& number) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, number);
    return !text.empty() && ec == std::errc() && ptr == end;
}

}  // namespace

std::vector<VendorSetting> VendorSettings(const qvspool::ModelData& data) {
    std::vector<VendorSetting> settings;
    for (const qvspool::SettingName& name : qvspool::SettingNames()) {
        // Settings the function list does not govern (blank-page skip) are offered too.
        const qvspool::Setting* model = name.Vendor() ? data.FindAny(name.key) : nullptr;
        if (model == nullptr) {
            continue;
        }
        VendorSetting setting;
        // Points into the table rather than copying, so the entry relies on the table outliving
        // it.
        setting.name = &name;
        setting.numeric = model->numeric;
        if (model->numeric) {
            setting.minimum = model->minimum;
            setting.maximum = model->maximum;
            setting.defaultValue = model->current;
        } else {
            for (const qvspool::SettingChoice& choice : model->choices) {
                const qvspool::ValueName* value = qvspool::ValueOfName(name, choice.valueName);
                // A value without an IPP keyword cannot be named in a job, so it is not offered.
                if (value == nullptr || value->ipp.empty()) {
                    continue;
                }
                setting.choices.push_back({std::string(value->ipp), choice.valueName,
                                           std::string(qvspool::ValueLabelOf(
                                               name.key, choice.valueName, choice.displayName))});
                if (choice.valueName == model->current) {
                    setting.defaultValue = value->ipp;
                }
            }
            // A list setting with no choice left would be an attribute without values; the whole
            // setting is dropped.
            if (setting.choices.empty()) {
                continue;
            }
            // The stored value may be missing from the offered choices, for instance because it
            // has no keyword. The first choice then serves, so a list setting always has a default
            // that is among its keywords.
            if (setting.defaultValue.empty()) {
                setting.defaultValue = setting.choices.front().keyword;
            }
        }
        settings.push_back(std::move(setting));
    }
    return settings;
}

// Fills change as it goes, so its content counts only when 0 is returned. The error text names the
// attribute and the value as given.
int VendorChange(const qvspool::ModelData& data, const qvspool::StoredSettings& stored,
                 const VendorSetting& setting, std::string_view value,
                 qvspool::SettingChange& change, std::string& error) {
    const std::string attribute(setting.name->ipp);
    change.first = setting.name->key;
    if (setting.numeric) {
        int number = 0;
        if (!ParseNumber(value, number) || number < setting.minimum || number > setting.maximum) {
            error = "The " + attribute + " '" + std::string(value) + "' is not a number from " +
                    std::to_string(setting.minimum) + " to " + std::to_string(setting.maximum) +
                    ".";
            return 1;
        }
        // Written anew from the parsed number, so "007" is passed on as "7".
        change.second = std::to_string(number);
    } else {
        const VendorChoice* found = nullptr;
        for (const VendorChoice& choice : setting.choices) {
            // The loop runs to the end, so if two choices share a keyword the later one is taken.
            found = choice.keyword == value ? &choice : found;
        }
        if (found == nullptr) {
            error = "The " + attribute + " '" + std::string(value) + "' is not supported by the " +
                    data.model + ".";
            return 1;
        }
        change.second = found->valueName;
    }
    // Being in range or in the list is not enough: the stored settings have the last word, and
    // their reason is passed on in the error.
    std::string reason;
    if (stored.Check(change, reason) != 0) {
        error = "The " + attribute + " '" + std::string(value) + "' was refused: " + reason;
        return 1;
    }
    return 0;
}

std::string VendorStrings(std::span<const qvspool::ModelData* const> models) {
    std::string text;
    std::set<std::string> seen;
    // The first non-empty label for a key wins across all models. The label is tested before the
    // key is recorded, so an empty label does not block a later model's text for the same key.
    auto add = [&](const std::string& key, std::string_view label) {
        if (!label.empty() && seen.insert(key).second) {
            text += Quoted(key) + " = " + Quoted(label) + ";\n";
        }
    };
    for (const qvspool::ModelData* data : models) {
        for (const VendorSetting& setting : VendorSettings(*data)) {
            add(std::string(setting.name->ipp), setting.name->label);
            for (const VendorChoice& choice : setting.choices) {
                add(std::string(setting.name->ipp) + "." + choice.keyword, choice.label);
            }
        }
        // The driver's own keywords of standard attributes (media types without a registered
        // keyword): PAPPL knows no label for them.
        for (const qvspool::SettingName& name : qvspool::SettingNames()) {
            // Vendor settings were handled by the loop above; they give null here, which ends the
            // inner loop before its first step.
            const qvspool::Setting* model = name.Vendor() ? nullptr : data->Find(name.key);
            for (std::size_t i = 0; model != nullptr && i < model->choices.size(); ++i) {
                const qvspool::SettingChoice& choice = model->choices[i];
                const qvspool::ValueName* value = qvspool::ValueOfName(name, choice.valueName);
                // Only keywords with the vendor prefix are added; other keywords of these
                // attributes are left out.
                if (value != nullptr && value->ipp.starts_with(qvspool::kVendorPrefix)) {
                    add(std::string(name.ipp) + "." + std::string(value->ipp),
                        qvspool::ValueLabelOf(name.key, choice.valueName, choice.displayName));
                }
            }
        }
    }
    return text;
}

}  // namespace qvapp
