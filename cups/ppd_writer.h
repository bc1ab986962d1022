// The PPD of one model, made from the model's data so that it never drifts from the model.
#pragma once

#include <string>
#include <string_view>

#include "spool_common/model_data.h"

namespace qvcups {

// The filters that the PPD names in *cupsFilter2: one for CUPS raster, one for PDF.
inline constexpr std::string_view kFilterName = "rastertoquorvel";
inline constexpr std::string_view kPdfFilterName = "pdftoquorvel";

// PPD keywords that tell the filter where the model's files are.
inline constexpr std::string_view kRootKeyword = "QVPrintersRoot";
inline constexpr std::string_view kModelKeyword = "QVModel";

// The whole PPD text. printersRoot is where the filter finds the model when it prints.
std::string MakePpd(const qvspool::ModelData& data, std::string_view printersRoot);

}  // namespace qvcups
