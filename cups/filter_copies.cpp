#include "cups/filter_copies.h"

#include <algorithm>

#include "spool_common/job_settings_file.h"

namespace qvcups {
namespace {

bool IsTrue(std::string_view value) {
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "true" || lower == "on" || lower == "yes";
}

}  // namespace

bool CollateOf(const qvspool::ModelData& data, const std::vector<PpdOption>& jobOptions) {
    bool collate = qvspool::FinalValue(data, {}, "Collate") == "ON";
    for (const auto& [name, value] : jobOptions) {
        if (name == "collate" || name == "Collate") {
            collate = IsTrue(value);
        } else if (name == "multiple-document-handling") {
            collate = value == "separate-documents-collated-copies";
        }
    }
    return collate;
}

}  // namespace qvcups
