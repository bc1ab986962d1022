// How the model's settings are named in the PPD: the names CUPS maps IPP attributes to where
// there is one, the model's own names for the rest.
#pragma once

#include <string>
#include <string_view>

#include "spool_common/hold_key.h"
#include "spool_common/model_data.h"

namespace qvcups {

// The custom option that carries the hold key for private printing.
inline constexpr std::string_view kHoldKeyOption = "QVHoldKey";
inline constexpr std::string_view kHoldKeyNone = "None";
inline constexpr int kHoldKeyMinLength = qvspool::kHoldKeyMinDigits;
inline constexpr int kHoldKeyMaxLength = qvspool::kHoldKeyMaxDigits;

// The PPD keyword of a setting, and back. A setting without a PPD option (Copies and Collate,
// which CUPS handles) gives an empty keyword.
std::string_view PpdKeywordOf(std::string_view settingKey);
// The setting key of a PPD keyword: the keyword itself for the model's own names, empty for a
// setting's key that the PPD renames or one that CUPS handles.
std::string_view SettingKeyOf(std::string_view ppdKeyword);
// The text a print dialog shows for the option.
std::string_view PpdTextOf(std::string_view settingKey);

// The PPD choice of a setting's value, and back (identical where no other name is needed). A
// value without a PPD choice gives an empty name.
std::string_view PpdChoiceOf(std::string_view settingKey, std::string_view valueName);
std::string_view ValueNameOf(std::string_view settingKey, std::string_view ppdChoice);

// The PPD default of a list setting: its stored value, or the choice that stands in for a stored
// value that has no PPD choice.
std::string_view PpdDefaultOf(const qvspool::Setting& setting);

// Settings that CUPS itself handles: every job reaches the filter as single pages in print order.
bool HandledByCups(std::string_view settingKey);

}  // namespace qvcups
