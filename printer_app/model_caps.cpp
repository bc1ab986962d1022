/*
 * Turns a model's data into the IPP choices it offers, and a job's IPP choices back into
 * settings-file changes. BuildModelCaps first collects sizes, keyword lists, qualities and the
 * copies range, then resolves the stored defaults against those lists, so the defaults have to
 * come last. JobSettingChanges searches the same lists in the other direction and stops at the
 * first choice that a non-empty list lacks. The media pointer it hands out points into the
 * ModelCaps, which must stay alive and unchanged while the pointer is in use.
 */
#include "printer_app/model_caps.h"

#include <charconv>
#include <cstdlib>

#include "spool_common/media_names.h"
#include "spool_common/setting_names.h"

namespace qvapp {
namespace {

// The result points into choices, so it is valid only until that vector changes or goes away.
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
std::vector<KeywordChoice> Choices(const qvspool::ModelData& data, std::string_view key) {
    std::vector<KeywordChoice> choices;
    const qvspool::Setting* setting = data.Find(key);
    // A numeric setting is treated like an absent one. The empty list that results makes
    // JobSettingChanges pass over the matching job choice.
    if (setting == nullptr || setting->numeric) {
        return choices;
    }
    for (const qvspool::SettingChoice& item : setting->choices) {
        std::string keyword(qvspool::IppKeywordOf(key, item.valueName));
        // When two values share a keyword, the first in the model's order wins, so a keyword leads
        // back to exactly one value.
        if (!keyword.empty() && FindKeyword(choices, keyword) == nullptr) {
            choices.push_back({std::move(keyword), item.valueName});
        }
    }
    return choices;
}

// The print-quality enum value of a QVResolution value; 0 when none.
int QualityOf(std::string_view resolution) {
    const std::string_view keyword = qvspool::IppKeywordOf(qvspool::kKeyResolution, resolution);
    int quality = 0;
    // from_chars leaves quality at 0 when the keyword is empty or does not start with a number:
    // "4" gives 4, an empty keyword gives 0.
    std::from_chars(keyword.data(), keyword.data() + keyword.size(), quality);
    return quality;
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
    // A stored value can be missing from the list because it has no keyword or because an earlier
    // value took its keyword. The first choice then serves as the default, and an empty list gives
    // an empty one.
    return choices.empty() ? std::string() : choices.front().keyword;
}

}  // namespace

int BuildModelCaps(const qvspool::ModelData& data, ModelCaps& caps, std::string& error) {
    // Resetting drops whatever the caller's object held and puts defaultMedia back to -1, which
    // the search for the default relies on.
    caps = ModelCaps{};
    caps.model = data.model;

    for (const qvspool::PaperSize& paper : data.papers) {
        MediaSize media;
        media.pwgName = qvspool::PwgMediaName(paper);
        media.paper = paper.name;
        media.borderless = paper.borderless;
        // The dimensions come from the name first, so that name and numbers agree; the paper's
        // size in points is converted only when the name yields none.
        if (!qvspool::MediaHundredthsOfName(media.pwgName, media.width, media.length)) {
            media.width = qvspool::HundredthsOfPoints(paper.widthPoints);
            media.length = qvspool::HundredthsOfPoints(paper.heightPoints);
        }
        if (!paper.borderless) {
            media.left = qvspool::HundredthsOfPoints(paper.left);
            media.bottom = qvspool::HundredthsOfPoints(paper.bottom);
            // right and top are positions measured from the left and bottom edges, so the margin
            // is what remains: a width of 612 points with right at 594 leaves 18 points. A
            // borderless paper skips this and keeps zero margins.
            media.right = qvspool::HundredthsOfPoints(paper.widthPoints - paper.right);
            media.top = qvspool::HundredthsOfPoints(paper.heightPoints - paper.top);
        }
        // One name may come bordered and borderless: both entries go into media, but the name goes
        // into mediaNames once. A repeat of both name and border kind is dropped, and the first
        // paper stays.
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

    caps.sources = Choices(data, qvspool::kKeyInputSlot);
    caps.types = Choices(data, qvspool::kKeyMediaType);
    caps.colorModes = Choices(data, qvspool::kKeyMonoColor);
    caps.sides = Choices(data, qvspool::kKeyDuplex);
    if (const qvspool::Setting* resolution = data.Find(qvspool::kKeyResolution);
        resolution != nullptr) {
        for (const qvspool::SettingChoice& item : resolution->choices) {
            const int quality = QualityOf(item.valueName);
            // Zero is reserved for "not given", so values without a number are left out. Unlike in
            // Choices, two values with the same number are both kept.
            if (quality != 0) {
                caps.qualities.push_back({quality, item.valueName});
            }
        }
    }
    if (const qvspool::Setting* copies = data.Find(qvspool::kKeyCopies);
        copies != nullptr && copies->numeric) {
        caps.copiesSetting = true;
        caps.copiesMin = copies->minimum;
        caps.copiesMax = copies->maximum;
        caps.defaultCopies = std::atoi(copies->current.c_str());
    }

    // The stored paper is looked up by PWG name and border kind, not by its own name, because its
    // entry may have been dropped as a repeat of an earlier paper.
    const qvspool::PaperSize* paper = data.FindPaper(Current(data, qvspool::kKeyPageSize));
    for (std::size_t i = 0; paper != nullptr && i < caps.media.size(); ++i) {
        if (caps.media[i].pwgName == qvspool::PwgMediaName(*paper) &&
            caps.media[i].borderless == paper->borderless) {
            caps.defaultMedia = static_cast<int>(i);
        }
    }
    // Index 0 is valid here, since an empty media list has already returned an error.
    if (caps.defaultMedia < 0) {
        caps.defaultMedia = 0;
    }
    caps.defaultSource = DefaultKeyword(caps.sources, Current(data, qvspool::kKeyInputSlot));
    caps.defaultType = DefaultKeyword(caps.types, Current(data, qvspool::kKeyMediaType));
    caps.defaultColorMode = DefaultKeyword(caps.colorModes, Current(data, qvspool::kKeyMonoColor));
    caps.defaultSides = DefaultKeyword(caps.sides, Current(data, qvspool::kKeyDuplex));
    caps.defaultQuality = QualityOf(Current(data, qvspool::kKeyResolution));
    return 0;
}

int JobSettingChanges(const ModelCaps& caps, const JobRequest& request,
                      std::vector<qvspool::SettingChange>& changes, const MediaSize*& media,
                      std::string& error) {
    // A failure further down can leave changes partly filled, so the list is complete only when
    // the function returns 0.
    changes.clear();
    media = nullptr;

    // The size by name, else by dimensions within a millimetre; the borderless variant when
    // the job asks for zero margins and the model has one, else the bordered one.
    auto matches = [&](const MediaSize& m) {
        if (!request.sizeName.empty() && m.pwgName == request.sizeName) {
            return true;
        }
        // The unit is hundredths of a millimetre: a request for 21000 by 29700 matches an entry of
        // 21050 by 29669, as the differences are 50 and 31. A width of 0 means that no dimensions
        // were given.
        return request.width > 0 && std::abs(m.width - request.width) <= 100 &&
               std::abs(m.length - request.length) <= 100;
    };
    // The first pass insists on the border kind, the second takes either one. A borderless request
    // for a size that exists only with borders therefore gets the bordered entry instead of an
    // error.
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
    changes.emplace_back(qvspool::kKeyPageSize, media->paper);

    struct Named {
        std::string_view key;
        const std::string& keyword;
        const std::vector<KeywordChoice>& choices;
    };
    const Named named[] = {
        {qvspool::kKeyInputSlot, request.source, caps.sources},
        {qvspool::kKeyMediaType, request.type, caps.types},
        {qvspool::kKeyMonoColor, request.colorMode, caps.colorModes},
        {qvspool::kKeyDuplex, request.sides, caps.sides},
    };
    for (const Named& n : named) {
        // An empty list means the model offers nothing to choose from here, so the job's wish is
        // ignored. Only a keyword missing from a non-empty list is refused.
        if (n.keyword.empty() || n.choices.empty()) {
            continue;
        }
        const KeywordChoice* choice = FindKeyword(n.choices, n.keyword);
        if (choice == nullptr) {
            error = "The " + std::string(qvspool::IppAttributeOf(n.key)) + " '" + n.keyword +
                    "' is not supported by the " + caps.model + ".";
            return 1;
        }
        changes.emplace_back(n.key, choice->value);
    }
    if (request.quality != 0 && !caps.qualities.empty()) {
        const QualityChoice* found = nullptr;
        for (const QualityChoice& q : caps.qualities) {
            // The loop does not stop at a match, so the last of several values with the same
            // quality is used.
            found = q.quality == request.quality ? &q : found;
        }
        if (found == nullptr) {
            error = "The " + std::string(qvspool::IppAttributeOf(qvspool::kKeyResolution)) + " " +
                    std::to_string(request.quality) + " is not supported by the " + caps.model +
                    ".";
            return 1;
        }
        changes.emplace_back(qvspool::kKeyResolution, found->value);
    }
    if (request.copies > 0 && caps.copiesSetting) {
        changes.emplace_back(qvspool::kKeyCopies, std::to_string(request.copies));
    }
    return 0;
}

}  // namespace qvapp
