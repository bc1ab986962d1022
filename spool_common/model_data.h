// One installed model as the spooler parts see it: its settings with the values the model allows,
// the stored defaults and its paper sizes, read with the driver's own readers.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvspool {

struct SettingChoice {
    std::string valueName;    // as in the settings file ("A4", "FullColor")
    std::string displayName;  // from the parameter table
    int innerValue = 0;       // what reaches the printer
};

struct Setting {
    int row = 0;         // row of the parameter table
    std::string key;     // the settings file's name ("PageSize")
    std::string option;  // qvprintconf's flag ("-ps"); empty when it has none
    bool numeric = false;
    // List settings: the items the function list enables, in table order.
    std::vector<SettingChoice> choices;
    // Numeric settings: the range the function list gives.
    int minimum = 0;
    int maximum = 0;
    // Stored value: the value name of a list setting, the number of a numeric one.
    std::string current;
};

struct PaperSize {
    std::string name;         // PageSize value name
    std::string displayName;  // from the parameter table
    int rasterWidth = 0;      // pixels at 300 dpi, from the paper information file
    int rasterHeight = 0;     // lines
    int widthPoints = 0;      // sheet, from PaperDimension
    int heightPoints = 0;
    // Imageable area in points from ImagingArea: left, bottom, right, top.
    int left = 0, bottom = 0, right = 0, top = 0;
    bool borderless = false;
};

struct ModelData {
    std::string root;           // the printers root
    std::string model;          // "pw5100"
    std::string folder;         // "<root>/<model>/inf"
    std::string settingsPath;   // "<folder>/qv<model>rc"
    std::string paperInfoPath;  // "<folder>/paperinfij2"
    // Settings the function list enables (list rows with at least one item, numeric rows with a
    // range), in table order.
    std::vector<Setting> settings;
    // Settings the function list does not govern but the filter reads (QVSkipBlank): every item
    // of the parameter table is allowed. Only those that have a configuration option.
    std::vector<Setting> others;
    // Every enabled PageSize item that has a raster size and a sheet size.
    std::vector<PaperSize> papers;

    // An enabled setting; null for the others.
    const Setting* Find(std::string_view key) const;
    // An enabled setting or one of the others.
    const Setting* FindAny(std::string_view key) const;
    const PaperSize* FindPaper(std::string_view name) const;
};

// Reads the model's function list, stored settings and paper files. Returns 0, or a nonzero code
// with a one-line reason in error (the driver's readers may also have reported on standard error).
int LoadModelData(std::string_view printersRoot, std::string_view model, ModelData& out,
                  std::string& error);

// Model folders under the root that hold a function list, sorted.
std::vector<std::string> ListModels(std::string_view printersRoot);

}  // namespace qvspool
