#include "cups/job_request.h"

#include <algorithm>
#include <charconv>

#include "cups/ppd_names.h"
#include "spool_common/hold_key.h"

namespace qvcups {
namespace {

constexpr std::string_view kCustomPrefix = "Custom.";

bool ParseInteger(std::string_view text, int& value) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

int Unsupported(std::string_view keyword, std::string_view value, std::string_view why,
                std::string& error) {
    error = "unsupported value \"" + std::string(value) + "\" for " + std::string(keyword);
    if (!why.empty()) {
        error += ": " + std::string(why);
    }
    return 1;
}

int ApplyHoldKey(std::string_view value, JobRequest& request, std::string& error) {
    if (value == kHoldKeyNone) {
        request.holdKey.clear();
        return 0;
    }
    if (!value.starts_with(kCustomPrefix)) {
        return Unsupported(kHoldKeyOption, value, "", error);
    }
    const std::string_view key = value.substr(kCustomPrefix.size());
    if (!qvspool::IsHoldKey(key)) {
        return Unsupported(kHoldKeyOption, value,
                           "the key is " + std::to_string(kHoldKeyMinLength) + " to " +
                               std::to_string(kHoldKeyMaxLength) + " digits",
                           error);
    }
    request.holdKey = key;
    return 0;
}

// libcups keeps one of cupsPrintQuality and print-quality, whichever came last, under its own
// name: both are the quality the job asks for.
std::string_view QualityChoice(std::string_view printQuality) {
    constexpr std::pair<std::string_view, std::string_view> kQualities[] = {
        {"3", "Draft"}, {"4", "Normal"}, {"5", "High"}};
    for (const auto& [ipp, choice] : kQualities) {
        if (ipp == printQuality) {
            return choice;
        }
    }
    return {};
}

// One PPD option of this driver; 0, 1 for a bad value, -1 when the name is not ours.
int ApplyOption(const qvspool::ModelData& data, std::string_view keyword, std::string_view value,
                JobRequest& request, std::string& error) {
    if (keyword == "print-quality") {
        const std::string_view choice = QualityChoice(value);
        if (choice.empty()) {
            return Unsupported(keyword, value, "", error);
        }
        return ApplyOption(data, "cupsPrintQuality", choice, request, error);
    }
    if (keyword == kHoldKeyOption) {
        return ApplyHoldKey(value, request, error);
    }
    if (keyword == "Resolution") {
        return value == "300dpi" ? 0 : Unsupported(keyword, value, "", error);
    }
    const std::string_view key = SettingKeyOf(keyword == "PageRegion" ? "PageSize" : keyword);
    const qvspool::Setting* setting = key.empty() ? nullptr : data.Find(key);
    if (setting == nullptr) {
        return -1;
    }
    qvspool::SettingChange change{std::string(key), {}};
    if (setting->numeric) {
        std::string_view number = value;
        if (number.starts_with(kCustomPrefix)) {
            number.remove_prefix(kCustomPrefix.size());
        }
        int parsed = 0;
        if (!ParseInteger(number, parsed)) {
            return Unsupported(keyword, value, "not a number", error);
        }
        change.second = std::to_string(parsed);
    } else {
        const std::string_view name = ValueNameOf(key, value);
        if (name.empty()) {
            return Unsupported(keyword, value, "", error);
        }
        change.second = name;
    }
    std::string why;
    if (qvspool::CheckSettingChange(data, change, why) != 0) {
        // The reason repeats the settings-file line; the message names the PPD option instead.
        const std::string line = change.first + "=" + change.second + ": ";
        return Unsupported(keyword, value, why.starts_with(line) ? why.substr(line.size()) : why,
                           error);
    }
    request.changes.push_back(std::move(change));
    return 0;
}

bool Has(const std::vector<PpdOption>& options, std::string_view name) {
    return std::any_of(options.begin(), options.end(),
                       [name](const PpdOption& option) { return option.first == name; });
}

}  // namespace

int BuildJobRequest(const qvspool::ModelData& data, const std::vector<PpdOption>& queueDefaults,
                    const std::vector<PpdOption>& jobOptions, JobRequest& request,
                    std::string& error) {
    for (const auto& [keyword, value] : queueDefaults) {
        // The PPD repeats the page size as PageRegion.
        if (keyword == "PageRegion") {
            continue;
        }
        if (ApplyOption(data, keyword, value, request, error) > 0) {
            error = "queue default: " + error;
            return 1;
        }
    }
    const bool hasPageSize = Has(jobOptions, "PageSize");
    for (const auto& [name, value] : jobOptions) {
        if (name == "PageRegion" && hasPageSize) {
            continue;
        }
        if (ApplyOption(data, name, value, request, error) > 0) {
            return 1;
        }
    }
    // One copy of each page of the raster, uncollated; the filter's copy policy then sets the
    // copies it leaves to rasterfilter.
    for (const char* key : {"Copies", "Collate"}) {
        const qvspool::Setting* setting = data.Find(key);
        if (setting != nullptr) {
            request.changes.push_back({key, setting->numeric ? "1" : "OFF"});
        }
    }
    return 0;
}

std::string_view SelectedPaper(const qvspool::ModelData& data, const JobRequest& request) {
    for (auto it = request.changes.rbegin(); it != request.changes.rend(); ++it) {
        if (it->first == "PageSize") {
            return it->second;
        }
    }
    const qvspool::Setting* pageSize = data.Find("PageSize");
    return pageSize != nullptr ? std::string_view(pageSize->current) : std::string_view();
}

}  // namespace qvcups
