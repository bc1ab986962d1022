// The names of paper sizes outside the model's own: PWG media names (what IPP offers and lp
// takes) and the common short names people type, all matched by sheet size.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "spool_common/model_data.h"

namespace qvspool {

// The PWG name of a paper: the standard name of its sheet size where one exists, else the
// self-describing "om_<name>_<width>x<height>mm".
std::string PwgMediaName(const PaperSize& paper);

// The sheet size, in points, that a PWG self-describing name or a short name stands for; false
// when the name is neither.
bool MediaSizeOfName(std::string_view name, double& widthPoints, double& heightPoints);

// The size of a PWG self-describing name in hundredths of millimetres, IPP's unit, as the name
// gives it (inches to 1/2540); false when the name is not one.
bool MediaHundredthsOfName(std::string_view name, int& width, int& length);

// A sheet size in points as hundredths of millimetres.
int HundredthsOfPoints(int points);

// The model's paper for a name: its own PageSize value names and display names in any case, PWG
// self-describing names ("iso_a4_210x297mm", "na_letter_8.5x11in") and common short names
// ("a4", "letter", "4x6"), matched by sheet size. A size the model has with and without borders
// gives the paper with borders. Null when the model has no such paper.
const PaperSize* FindMedia(const ModelData& data, std::string_view name);

// The short names of the sizes the model has, for suggestions.
std::vector<std::string> ShortMediaNames(const ModelData& data);

}  // namespace qvspool
