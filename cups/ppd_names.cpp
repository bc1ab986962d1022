#include "cups/ppd_names.h"

#include <algorithm>

#include "spool_common/spooler_labels.h"

namespace qvcups {
namespace {

struct Renamed {
    std::string_view settingKey;
    std::string_view ppdKeyword;
};

constexpr Renamed kRenamed[] = {
    {"QVDuplex", "Duplex"},
    {"QVMonoColor", "ColorModel"},
    {"QVResolution", "cupsPrintQuality"},
};

struct ChoiceRename {
    std::string_view settingKey;
    std::string_view valueName;
    std::string_view ppdChoice;
};

// CUPS recognises these choice names for print-color-mode and print-quality. It knows no
// automatic colour mode: a PPD default it does not recognise turns every job to grey.
constexpr ChoiceRename kChoiceRenames[] = {
    {"QVMonoColor", "FullColor", "RGB"},
    {"QVMonoColor", "Mono", "Gray"},
    {"QVMonoColor", "Auto", ""},
    {"QVResolution", "Fine", "High"},
};

struct DefaultStandIn {
    std::string_view settingKey;
    std::string_view valueName;  // stored value without a PPD choice
    std::string_view ppdChoice;
};

// A stored Auto is offered as colour: the job is a colour job for both.
constexpr DefaultStandIn kDefaultStandIns[] = {{"QVMonoColor", "Auto", "RGB"}};

constexpr std::string_view kCupsHandled[] = {"Copies", "Collate"};

}  // namespace

bool HandledByCups(std::string_view settingKey) {
    return std::find(std::begin(kCupsHandled), std::end(kCupsHandled), settingKey) !=
           std::end(kCupsHandled);
}

std::string_view PpdKeywordOf(std::string_view settingKey) {
    if (HandledByCups(settingKey)) {
        return {};
    }
    for (const Renamed& entry : kRenamed) {
        if (entry.settingKey == settingKey) {
            return entry.ppdKeyword;
        }
    }
    return settingKey;
}

std::string_view SettingKeyOf(std::string_view ppdKeyword) {
    for (const Renamed& entry : kRenamed) {
        if (entry.ppdKeyword == ppdKeyword) {
            return entry.settingKey;
        }
        // A renamed setting is reached only by its PPD name.
        if (entry.settingKey == ppdKeyword) {
            return {};
        }
    }
    if (HandledByCups(ppdKeyword)) {
        return {};
    }
    return ppdKeyword;
}

std::string_view PpdTextOf(std::string_view settingKey) {
    return qvspool::SettingLabel(settingKey);
}

std::string_view PpdChoiceOf(std::string_view settingKey, std::string_view valueName) {
    for (const ChoiceRename& entry : kChoiceRenames) {
        if (entry.settingKey == settingKey && entry.valueName == valueName) {
            return entry.ppdChoice;
        }
    }
    return valueName;
}

std::string_view PpdDefaultOf(const qvspool::Setting& setting) {
    const std::string_view choice = PpdChoiceOf(setting.key, setting.current);
    if (!choice.empty()) {
        return choice;
    }
    for (const DefaultStandIn& entry : kDefaultStandIns) {
        if (entry.settingKey == setting.key && entry.valueName == setting.current) {
            return entry.ppdChoice;
        }
    }
    return choice;
}

std::string_view ValueNameOf(std::string_view settingKey, std::string_view ppdChoice) {
    for (const ChoiceRename& entry : kChoiceRenames) {
        if (entry.settingKey == settingKey) {
            if (!entry.ppdChoice.empty() && entry.ppdChoice == ppdChoice) {
                return entry.valueName;
            }
            if (entry.valueName == ppdChoice) {
                return {};  // reached only by its PPD name
            }
        }
    }
    return ppdChoice;
}

}  // namespace qvcups
