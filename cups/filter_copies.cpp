/*
 * Decides whether a job's copies are collated, starting from the model's stored setting and
 * letting each matching job option replace it, so the last one wins.
 */
#include "cups/filter_copies.h"

#include <algorithm>

#include "spool_common/job_settings_file.h"
#include "spool_common/setting_names.h"

namespace qvcups {
namespace {

bool IsTrue(std::string_view value) {
    std::string lower(value);
    // The lambda takes unsigned char because tolower is undefined for negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "true" || lower == "on" || lower == "yes";
}

}  // namespace

bool CollateOf(const qvspool::ModelData& data, const std::vector<PpdOption>& jobOptions) {
    bool collate = qvspool::FinalValue(data, {}, qvspool::kKeyCollate) == qvspool::kValueOn;
    for (const auto& [name, value] : jobOptions) {
        const qvspool::LpAlias* alias = qvspool::LpAliasOf(name);
        if ((alias != nullptr && alias->key == qvspool::kKeyCollate) ||
            name == qvspool::kPpdCollate) {
            collate = IsTrue(value);
        } else if (name == qvspool::IppAttributeOf(qvspool::kKeyCollate)) {
            // Here the IPP keyword is mapped to the model's value first; anything that does not
            // map to on turns collation off.
            collate = qvspool::ValueNameOfIpp(qvspool::kKeyCollate, value) == qvspool::kValueOn;
        }
    }
    return collate;
}

}  // namespace qvcups
