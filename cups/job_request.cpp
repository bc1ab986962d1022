/*
 * Turns PPD options into an ordered list of setting changes and a hold key. BuildJobRequest feeds
 * the queue's defaults and then the job's options through ApplyOption, which translates the PPD
 * names to the model's, checks the value against the model and appends the change. Nothing is
 * replaced in the list: a later entry overrides an earlier one, so the order of the calls decides
 * the result. SelectedPaper reads the list from its end for the same reason.
 */
#include "cups/job_request.h"

#include <algorithm>
#include <charconv>

#include "spool_common/hold_key.h"
#include "spool_common/setting_names.h"

namespace qvcups {
namespace {

constexpr std::string_view kCustomPrefix = "Custom.";

// Accepts a whole decimal integer. from_chars takes no plus sign, so one is removed first: "+5"
// gives 5. Empty text, trailing characters as in "5mm" and values beyond int all fail.
bool ParseInteger(std::string_view text, int& value) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size();
}

// Returns 1 so that callers can fill in the error and return in one statement.
int Unsupported(std::string_view keyword, std::string_view value, std::string_view why,
                std::string& error) {
    error = "unsupported value \"" + std::string(value) + "\" for " + std::string(keyword);
    if (!why.empty()) {
        error += ": " + std::string(why);
    }
    return 1;
}

int ApplyHoldKey(std::string_view value, JobRequest& request, std::string& error) {
    if (value == qvspool::kHoldKeyPpdNone) {
        // Clearing matters when the queue's default has set a key: the job's own choice of none
        // must undo it.
        request.holdKey.clear();
        return 0;
    }
    if (!value.starts_with(kCustomPrefix)) {
        return Unsupported(qvspool::kHoldKeyPpdOption, value, "", error);
    }
    // Example: "Custom.1234" leaves "1234", which must then pass the digit check.
    const std::string_view key = value.substr(kCustomPrefix.size());
    if (!qvspool::IsHoldKey(key)) {
        return Unsupported(qvspool::kHoldKeyPpdOption, value,
                           "the key is " + std::to_string(qvspool::kHoldKeyMinDigits) + " to " +
                               std::to_string(qvspool::kHoldKeyMaxDigits) + " digits",
                           error);
    }
    request.holdKey = key;
    return 0;
}

// One PPD option of this driver; 0, 1 for a bad value, -1 when the name is not ours.
int ApplyOption(const qvspool::ModelData& data, std::string_view keyword, std::string_view value,
                JobRequest& request, std::string& error) {
    // libcups keeps one of cupsPrintQuality and print-quality, whichever came last, under its
    // own name: both are the quality the job asks for.
    if (keyword == qvspool::IppAttributeOf(qvspool::kKeyResolution)) {
        // Two lookups, from the IPP value to the model's value and on to the PPD choice; an empty
        // result means that there is no such choice.
        const std::string_view choice = qvspool::PpdChoiceOf(
            qvspool::kKeyResolution, qvspool::ValueNameOfIpp(qvspool::kKeyResolution, value));
        if (choice.empty()) {
            return Unsupported(keyword, value, "", error);
        }
        // Goes round again under the PPD keyword, so that the value passes the same model check
        // and lands in the same list.
        return ApplyOption(data, qvspool::PpdKeywordOf(qvspool::kKeyResolution), choice, request,
                           error);
    }
    if (keyword == qvspool::kHoldKeyPpdOption) {
        return ApplyHoldKey(value, request, error);
    }
    if (keyword == qvspool::kPpdResolution) {
        // One fixed choice is accepted and adds no change, because it selects nothing in the
        // model.
        return value == qvspool::kPpdResolutionChoice ? 0 : Unsupported(keyword, value, "", error);
    }
    // A renamed setting is reached only by its PPD name, one that CUPS handles not at all.
    const qvspool::SettingName* name = qvspool::SettingOfPpd(
        keyword == qvspool::kPpdPageRegion ? qvspool::PpdKeywordOf(qvspool::kKeyPageSize)
                                           : keyword);
    const qvspool::Setting* setting = name != nullptr ? data.FindAny(name->key) : nullptr;
    if (setting == nullptr) {
        // Negative rather than an error: BuildJobRequest stops on positive results, so unknown
        // names are passed over.
        return -1;
    }
    qvspool::SettingChange change{setting->key, {}};
    if (setting->numeric) {
        std::string_view number = value;
        // The prefix is optional here: "Custom.12" and "12" give the same number.
        if (number.starts_with(kCustomPrefix)) {
            number.remove_prefix(kCustomPrefix.size());
        }
        int parsed = 0;
        if (!ParseInteger(number, parsed)) {
            return Unsupported(keyword, value, "not a number", error);
        }
        // Written back from the parsed number, which normalises the text: "+05" is stored as "5".
        change.second = std::to_string(parsed);
    } else if (name->values.empty()) {
        change.second = value;  // paper sizes keep the model's names
    } else {
        // A model value is reached only by its PPD choice.
        const std::string_view valueName = qvspool::ValueNameOfPpd(setting->key, value);
        if (valueName.empty()) {
            // When ValueOfName still finds the text in the setting's table, the message leaves out
            // "no such value".
            const bool renamed = qvspool::ValueOfName(*name, value) != nullptr;
            return Unsupported(keyword, value, renamed ? "" : "no such value", error);
        }
        change.second = valueName;
    }
    std::string why;
    if (qvspool::CheckSettingChange(data, change, why) != 0) {
        // The reason repeats the settings-file line; the message names the PPD option instead.
        const std::string line = change.first + "=" + change.second + ": ";
        // Example: for the change KEY=9, a reason "KEY=9: too large" is cut to "too large"; one
        // without that start is kept whole.
        return Unsupported(keyword, value, why.starts_with(line) ? why.substr(line.size()) : why,
                           error);
    }
    // Appended only after the check has passed. A failure therefore leaves earlier changes in the
    // request, which the caller should not use after an error.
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
        if (keyword == qvspool::kPpdPageRegion) {
            continue;
        }
        if (ApplyOption(data, keyword, value, request, error) > 0) {
            error = "queue default: " + error;
            return 1;
        }
    }
    // Looked up before the loop, so that PageSize beats PageRegion whichever comes first. A
    // PageRegion on its own still sets the page size.
    const bool hasPageSize = Has(jobOptions, qvspool::PpdKeywordOf(qvspool::kKeyPageSize));
    for (const auto& [name, value] : jobOptions) {
        if (name == qvspool::kPpdPageRegion && hasPageSize) {
            continue;
        }
        if (ApplyOption(data, name, value, request, error) > 0) {
            return 1;
        }
    }
    // One copy of each page of the raster, uncollated; the filter's copy policy then sets the
    // copies it leaves to rasterfilter.
    for (const std::string_view key : {qvspool::kKeyCopies, qvspool::kKeyCollate}) {
        // Added after the job's options, so these override any copies or collate change already in
        // the list. A model without the setting gets no entry.
        const qvspool::Setting* setting = data.Find(key);
        if (setting != nullptr) {
            request.changes.emplace_back(key, setting->numeric ? "1" : qvspool::kValueOff);
        }
    }
    return 0;
}

std::string_view SelectedPaper(const qvspool::ModelData& data, const JobRequest& request) {
    // The last page size wins: a default of A4 followed by the job's Letter gives Letter. Without
    // a change the stored size is used.
    for (auto it = request.changes.rbegin(); it != request.changes.rend(); ++it) {
        if (it->first == qvspool::kKeyPageSize) {
            // The view points into the request, or into the model data below, and is valid only
            // while that string lives unchanged.
            return it->second;
        }
    }
    const qvspool::Setting* pageSize = data.Find(qvspool::kKeyPageSize);
    return pageSize != nullptr ? std::string_view(pageSize->current) : std::string_view();
}

}  // namespace qvcups
