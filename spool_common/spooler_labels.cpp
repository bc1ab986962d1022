/*
 * Builds the display name of a model from its folder name.
 */
#include "spool_common/spooler_labels.h"

#include <algorithm>
#include <cctype>

namespace qvspool {

std::string ProductName(std::string_view model) {
    std::string product(model);
    // Taking unsigned char keeps toupper defined for bytes above 127.
    std::transform(product.begin(), product.end(), product.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return "Quorvel " + product;
}

}  // namespace qvspool
