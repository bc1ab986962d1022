// The printer's paper codes: the inner values of the PageSize items, which the job header, the
// job setting log and the page body look up. Borderless variants share the code of their size.
#pragma once

#include <cstdint>

namespace paper {

constexpr std::int16_t kLetter = 1;
constexpr std::int16_t kTabloid = 3;
constexpr std::int16_t kLegal = 5;
constexpr std::int16_t kExecutive = 7;
constexpr std::int16_t kA3 = 8;
constexpr std::int16_t kA4 = 9;
constexpr std::int16_t kA5 = 11;
constexpr std::int16_t kJB4 = 12;
constexpr std::int16_t kIsoB5 = 13;
constexpr std::int16_t kFolio = 14;
constexpr std::int16_t kEnvCom10 = 20;
constexpr std::int16_t kEnvDL = 27;
constexpr std::int16_t kEnvC5 = 28;
constexpr std::int16_t kJisB5 = 34;
constexpr std::int16_t kEnvMonarch = 37;
constexpr std::int16_t kPostcard = 43;
constexpr std::int16_t kJisB6 = 69;
constexpr std::int16_t kA6 = 70;
constexpr std::int16_t kEnvChou3 = 73;
constexpr std::int16_t k270mm = 74;
constexpr std::int16_t kRoc16K = 75;      // no PageSize item has it
constexpr std::int16_t k16K184x260 = 76;  // no PageSize item has it
constexpr std::int16_t k16K195x270 = 77;
constexpr std::int16_t kMexicanLegal = 78;
constexpr std::int16_t kIndiaLegal = 79;  // no PageSize item has it
constexpr std::int16_t kEnvChou4 = 80;
constexpr std::int16_t kDoublePostcard = 82;
constexpr std::int16_t kEnvYou4 = 91;
constexpr std::int16_t k4x6 = 265;
constexpr std::int16_t k5x8 = 266;
constexpr std::int16_t k3_5x5 = 272;
constexpr std::int16_t k5x7 = 273;
constexpr std::int16_t k3x5 = 295;
constexpr std::int16_t kEnvYou2 = 306;

}  // namespace paper
