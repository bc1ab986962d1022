// The IPP keywords that stand for the model's setting values: media sources, media types, print
// qualities, colour modes and sides. Only the translation lives here; which values a model offers
// always comes from its own data.
#pragma once

#include <string>
#include <string_view>

namespace qvapp {

// "media-source" keyword of an InputSlot value ("Tray1" -> "tray-1"); empty when none.
std::string_view SourceKeyword(std::string_view inputSlot);

// "media-type" keyword of a MediaType value: a registered keyword where one fits, else
// "quorvel-" and the value name in lower case.
std::string MediaTypeKeyword(std::string_view mediaType);

// "print-quality" enum value (3 draft, 4 normal, 5 high) of a QVResolution value; 0 when none.
int QualityOf(std::string_view resolution);

// "print-color-mode" keyword of a QVMonoColor value; empty when none.
std::string_view ColorModeKeyword(std::string_view monoColor);

// "sides" keyword of a QVDuplex value; empty when none.
std::string_view SidesKeyword(std::string_view duplex);

}  // namespace qvapp
