#include "printer_app/model_caps.h"

#include <cups/cups.h>

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "printer_app/ipp_names.h"

namespace qvapp {
namespace {

// Points to hundredths of millimetres.
int Hundredths(int points) {
    return static_cast<int>(std::lround(points * 2540.0 / 72.0));
}

// Hundredths of millimetres as a decimal number without trailing zeros: 20990 -> "209.9".
std::string Millimetres(int hundredths) {
    std::string text = std::to_string(hundredths / 100);
    const int fraction = hundredths % 100;
    if (fraction != 0) {
        text += '.';
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) {
            text += static_cast<char>('0' + fraction % 10);
        }
    }
    return text;
}

const KeywordChoice* FindKeyword(const std::vector<KeywordChoice>& choices,
                                 const std::string& keyword) {
    for (const KeywordChoice& choice : choices) {
        if (choice.keyword == keyword) {
            return &choice;
        }
    }
    return nullptr;
}

const KeywordChoice* FindValue(const std::vector<KeywordChoice>& choices,
                               const std::string& value) {
    for (const KeywordChoice& choice : choices) {
        if (choice.value == value) {
            return &choice;
        }
    }
    return nullptr;
}

// The enabled items of a list setting, each with the keyword that names it; items without a
// keyword are left out.
template <typename KeywordOf>
std::vector<KeywordChoice> Choices(const qvspool::ModelData& data, std::string_view key,
                                   KeywordOf keywordOf) {
    std::vector<KeywordChoice> choices;
    const qvspool::Setting* setting = data.Find(key);
    if (setting == nullptr || setting->numeric) {
        return choices;
    }
    for (const qvspool::SettingChoice& item : setting->choices) {
        std::string keyword(keywordOf(item.valueName));
        if (!keyword.empty() && FindKeyword(choices, keyword) == nullptr) {
            choices.push_back({std::move(keyword), item.valueName});
        }
    }
    return choices;
}

std::string Current(const qvspool::ModelData& data, std::string_view key) {
    const qvspool::Setting* setting = data.Find(key);
    return setting != nullptr ? setting->current : std::string();
}

std::string DefaultKeyword(const std::vector<KeywordChoice>& choices, const std::string& value) {
    const KeywordChoice* choice = FindValue(choices, value);
    if (choice != nullptr) {
        return choice->keyword;
    }
    return choices.empty() ? std::string() : choices.front().keyword;
}

}  // namespace

std::string PwgMediaName(const qvspool::PaperSize& paper) {
    const int width = Hundredths(paper.widthPoints);
    const int length = Hundredths(paper.heightPoints);
    const pwg_media_t* standard = pwgMediaForSize(width, length);
    if (standard != nullptr && standard->pwg != nullptr &&
        std::string_view(standard->pwg).substr(0, 7) != "custom_") {
        return standard->pwg;
    }
    std::string name = "om_";
    for (const char c : paper.name) {
        const unsigned char u = static_cast<unsigned char>(c);
        name += std::isalnum(u) ? static_cast<char>(std::tolower(u)) : '-';
    }
    return name + "_" + Millimetres(width) + "x" + Millimetres(length) + "mm";
}

int BuildModelCaps(const qvspool::ModelData& data, ModelCaps& caps, std::string& error) {
    caps = ModelCaps{};
    caps.model = data.model;

    for (const qvspool::PaperSize& paper : data.papers) {
        MediaSize media;
        media.pwgName = PwgMediaName(paper);
        media.paper = paper.name;
        media.borderless = paper.borderless;
        const pwg_media_t* pwg = pwgMediaForPWG(media.pwgName.c_str());
        media.width = pwg != nullptr ? pwg->width : Hundredths(paper.widthPoints);
        media.length = pwg != nullptr ? pwg->length : Hundredths(paper.heightPoints);
        if (!paper.borderless) {
            media.left = Hundredths(paper.left);
            media.bottom = Hundredths(paper.bottom);
            media.right = Hundredths(paper.widthPoints - paper.right);
            media.top = Hundredths(paper.heightPoints - paper.top);
        }
        bool seen = false;
        bool named = false;
        for (const MediaSize& other : caps.media) {
            seen = seen || (other.pwgName == media.pwgName && other.borderless == media.borderless);
            named = named || other.pwgName == media.pwgName;
        }
        if (seen) {
            continue;
        }
        if (!named) {
            caps.mediaNames.push_back(media.pwgName);
        }
        caps.media.push_back(std::move(media));
    }
    if (caps.media.empty()) {
        error = "the model " + data.model + " has no paper size with a raster size";
        return 1;
    }

    caps.sources = Choices(data, "InputSlot", SourceKeyword);
    caps.types = Choices(data, "MediaType", MediaTypeKeyword);
    caps.colorModes = Choices(data, "QVMonoColor", ColorModeKeyword);
    caps.sides = Choices(data, "QVDuplex", SidesKeyword);
    if (const qvspool::Setting* resolution = data.Find("QVResolution"); resolution != nullptr) {
        for (const qvspool::SettingChoice& item : resolution->choices) {
            const int quality = QualityOf(item.valueName);
            if (quality != 0) {
                caps.qualities.push_back({quality, item.valueName});
            }
        }
    }
    if (const qvspool::Setting* copies = data.Find("Copies");
        copies != nullptr && copies->numeric) {
        caps.copiesSetting = true;
        caps.copiesMin = copies->minimum;
        caps.copiesMax = copies->maximum;
        caps.defaultCopies = std::atoi(copies->current.c_str());
    }

    const qvspool::PaperSize* paper = data.FindPaper(Current(data, "PageSize"));
    for (std::size_t i = 0; paper != nullptr && i < caps.media.size(); ++i) {
        if (caps.media[i].pwgName == PwgMediaName(*paper) &&
            caps.media[i].borderless == paper->borderless) {
            caps.defaultMedia = static_cast<int>(i);
        }
    }
    if (caps.defaultMedia < 0) {
        caps.defaultMedia = 0;
    }
    caps.defaultSource = DefaultKeyword(caps.sources, Current(data, "InputSlot"));
    caps.defaultType = DefaultKeyword(caps.types, Current(data, "MediaType"));
    caps.defaultColorMode = DefaultKeyword(caps.colorModes, Current(data, "QVMonoColor"));
    caps.defaultSides = DefaultKeyword(caps.sides, Current(data, "QVDuplex"));
    caps.defaultQuality = QualityOf(Current(data, "QVResolution"));
    return 0;
}

int JobSettingChanges(const ModelCaps& caps, const JobRequest& request,
                      std::vector<qvspool::SettingChange>& changes, const MediaSize*& media,
                      std::string& error) {
    changes.clear();
    media = nullptr;

    // The size by name, else by dimensions within a millimetre; the borderless variant when
    // the job asks for zero margins and the model has one, else the bordered one.
    auto matches = [&](const MediaSize& m) {
        if (!request.sizeName.empty() && m.pwgName == request.sizeName) {
            return true;
        }
        return request.width > 0 && std::abs(m.width - request.width) <= 100 &&
               std::abs(m.length - request.length) <= 100;
    };
    for (int pass = 0; pass < 2 && media == nullptr; ++pass) {
        for (const MediaSize& m : caps.media) {
            if (matches(m) && (pass == 1 || m.borderless == request.borderless)) {
                media = &m;
                break;
            }
        }
    }
    if (media == nullptr) {
        error =
            "The media size '" + request.sizeName + "' is not supported by the " + caps.model + ".";
        return 1;
    }
    changes.emplace_back("PageSize", media->paper);

    struct Named {
        const char* what;
        const char* key;
        const std::string& keyword;
        const std::vector<KeywordChoice>& choices;
    };
    const Named named[] = {
        {"media-source", "InputSlot", request.source, caps.sources},
        {"media-type", "MediaType", request.type, caps.types},
        {"print-color-mode", "QVMonoColor", request.colorMode, caps.colorModes},
        {"sides", "QVDuplex", request.sides, caps.sides},
    };
    for (const Named& n : named) {
        if (n.keyword.empty() || n.choices.empty()) {
            continue;
        }
        const KeywordChoice* choice = FindKeyword(n.choices, n.keyword);
        if (choice == nullptr) {
            error = std::string("The ") + n.what + " '" + n.keyword + "' is not supported by the " +
                    caps.model + ".";
            return 1;
        }
        changes.emplace_back(n.key, choice->value);
    }
    if (request.quality != 0 && !caps.qualities.empty()) {
        const QualityChoice* found = nullptr;
        for (const QualityChoice& q : caps.qualities) {
            found = q.quality == request.quality ? &q : found;
        }
        if (found == nullptr) {
            error = "The print-quality " + std::to_string(request.quality) +
                    " is not supported by the " + caps.model + ".";
            return 1;
        }
        changes.emplace_back("QVResolution", found->value);
    }
    if (request.copies > 0 && caps.copiesSetting) {
        changes.emplace_back("Copies", std::to_string(request.copies));
    }
    return 0;
}

}  // namespace qvapp
