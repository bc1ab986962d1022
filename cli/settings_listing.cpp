#include "cli/settings_listing.h"

#include "spool_common/option_names.h"

namespace qvcli {
namespace {

std::string Marked(const std::string& name, bool stored) {
    return stored ? "*" + name : name;
}

std::string RangeLine(const std::string& name, const qvspool::Setting& setting) {
    return "  -o " + name + "=" + std::to_string(setting.minimum) + ".." +
           std::to_string(setting.maximum) + " (stored: " + setting.current + ")\n";
}

std::string ListLine(const qvspool::Setting& setting) {
    std::string line = "  -o " + setting.key + "=";
    for (std::size_t i = 0; i < setting.choices.size(); ++i) {
        if (i > 0) {
            line += '|';
        }
        line +=
            Marked(setting.choices[i].valueName, setting.choices[i].valueName == setting.current);
    }
    return line + "\n";
}

}  // namespace

std::string FormatSettingsListing(const qvspool::ModelData& data) {
    std::string text = "Settings of the " + data.model + " (* marks the stored value):\n";
    for (const qvspool::Setting& setting : data.settings) {
        if (setting.option.empty()) {
            continue;  // the model's configuration offers no way to change it
        }
        if (setting.numeric) {
            text += RangeLine(setting.key, setting);
            continue;
        }
        text += ListLine(setting);
    }

    for (const qvspool::Setting& other : data.others) {
        text += ListLine(other);
    }

    text += "lp's names for them:\n";
    for (const qvspool::LpOption& lp : qvspool::LpOptions()) {
        const qvspool::Setting* setting = data.Find(lp.key);
        if (setting == nullptr || setting->option.empty()) {
            continue;
        }
        const std::string name(lp.name);
        if (setting->numeric) {
            text += RangeLine(name, *setting);
            continue;
        }
        std::string values;
        for (const qvspool::LpValue& value : lp.values) {
            for (const qvspool::SettingChoice& choice : setting->choices) {
                if (choice.valueName == value.valueName) {
                    if (!values.empty()) {
                        values += '|';
                    }
                    values += Marked(std::string(value.lp), choice.valueName == setting->current);
                }
            }
        }
        if (lp.key == "PageSize") {
            text += "  -o media=" + setting->key +
                    " value in any case, a PWG name (iso_a4_210x297mm, na_letter_8.5x11in) or a "
                    "short name (a4, letter, 4x6)\n";
            continue;
        }
        text += "  -o " + name + "=" + values;
        if (lp.takesModelNames) {
            text += " (or the " + setting->key + " values, in any case)";
        }
        text += "\n";
    }
    text += "  -o page-ranges=1-3,7,10-\n";
    return text;
}

}  // namespace qvcli
