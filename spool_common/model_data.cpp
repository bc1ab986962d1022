/*
 * Collects what one installed model offers into a ModelData. LoadModelData checks the name, sets
 * the paths and has the driver's readers fill one record, first from the function list and then
 * from the settings file. Rows of that record become settings, and each enabled page size is then
 * selected in a copy of the record to learn its raster, sheet and imageable area. The paths and
 * settings must therefore be in place before the papers are read. ListModels finds the model
 * folders under a root.
 */
#include "spool_common/model_data.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>

#include "filter_base/filter_job.h"
#include "filter_base/paper_geometry.h"
#include "printconf/function_list.h"
#include "printconf/model_paths.h"
#include "settings/file_handle.h"
#include "settings/param_ops.h"
#include "settings/param_table.h"
#include "settings/rc_file.h"
#include "spool_common/setting_names.h"

namespace qvspool {
namespace {

bool IsRegularFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts, while a folder does not.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A model name is one plain folder name: it must not lead the paths out of the root.
bool IsPlainName(std::string_view model) {
    // A zero byte is refused because the paths are handed on as C strings, which would end there
    // and name something else.
    return !model.empty() && model.size() <= kMaxModelLength && model != "." && model != ".." &&
           model.find('/') == std::string_view::npos && model.find('\0') == std::string_view::npos;
}

// The first "<name>:" entry of the imaging-area file, as left, bottom, right, top.
bool ReadImagingArea(const std::string& path, std::string_view name, int (&area)[4]) {
    const FilePtr file(std::fopen(path.c_str(), "r"));
    if (!file) {
        return false;
    }
    char line[kLineSize];
    while (ReadTextLine(line, kLineSize, file.get()) != nullptr) {
        const std::string_view text(line);
        // The colon must follow the name at once, so a search for "A4" passes over an entry for
        // "A4Extra". The length test comes first because it makes the read at name.size() valid.
        if (text.size() <= name.size() || text.substr(0, name.size()) != name ||
            text[name.size()] != ':') {
            continue;
        }
        const char* cursor = line + name.size() + 1;
        const char* const end = line + text.size();
        for (int& number : area) {
            while (cursor < end && (*cursor == ' ' || *cursor == '\t')) {
                ++cursor;
            }
            // from_chars does not skip blanks, hence the loop before it. With " 10 12 585 830" the
            // cursor stops behind 10, then behind 12, and so on. A bad number ends the whole
            // search: later lines are not tried, and numbers already read stay in area.
            const auto [next, ec] = std::from_chars(cursor, end, number);
            if (ec != std::errc{}) {
                return false;
            }
            cursor = next;
        }
        return true;
    }
    return false;
}

// One row as a setting: its enabled items, or every item of a row that the function list leaves
// alone (everyItem).
Setting DescribeSetting(int row, const Param& param, bool everyItem = false) {
    Setting setting;
    setting.row = row;
    setting.key = param.pszName;
    setting.option = param.pszOption != nullptr ? param.pszOption : "";
    if (IsNumericRow(row)) {
        setting.numeric = true;
        setting.minimum = param.nMin;
        setting.maximum = param.nMax;
        setting.current = std::to_string(param.nValue);
        return setting;
    }
    for (int i = 0; i < param.nItemCount && i < kMaxItems; ++i) {
        if (everyItem || param.nEnable[i] == 1) {
            setting.choices.push_back({param.ppszValue[i],
                                       param.ppszDisplay != nullptr ? param.ppszDisplay[i] : "",
                                       param.pnInner != nullptr ? param.pnInner[i] : 0});
        }
    }
    // The stored value is looked up among all items of the row, so current can name a value that
    // choices leaves out. An index out of range leaves current empty.
    if (param.nIndex >= 0 && param.nIndex < param.nItemCount) {
        setting.current = param.ppszValue[param.nIndex];
    }
    return setting;
}

// Raster and sheet size of one paper, read by the filter's own readers with that paper selected
// in a copy of the model's record.
bool DescribePaper(const ModelData& data, const RcInfo& model, const SettingChoice& choice,
                   PaperSize& paper) {
    FilterJob job{};
    job.settings = model;
    if (SetParamItem(kRowPageSize, choice.valueName.c_str(), &job.settings, 0) != 0) {
        return false;
    }
    const char* path = data.paperInfoPath.c_str();
    if (ReadPaperInfo(path, &job, &job.settings) != 0 ||
        ReadPaperDimensions(path, &job, &job.settings) != 0) {
        return false;
    }
    // The paper is filled in only after this check, so a failed call leaves it as it was.
    if (job.pageWidth <= 0 || job.pageHeight <= 0 || job.paperWidth <= 0 || job.paperHeight <= 0) {
        return false;
    }
    paper.name = choice.valueName;
    paper.displayName = choice.displayName;
    paper.rasterWidth = job.pageWidth;
    paper.rasterHeight = job.pageHeight;
    paper.widthPoints = job.paperWidth;
    paper.heightPoints = job.paperHeight;
    paper.borderless = IsBorderlessPaper(choice.valueName.c_str()) == 1;
    int area[4] = {0, 0, job.paperWidth, job.paperHeight};
    if (!ReadImagingArea(data.folder + "/ImagingArea", choice.valueName, area)) {
        // A failed read may have replaced some of the four numbers, so the whole sheet is set
        // again to serve as the imageable area.
        area[0] = 0;
        area[1] = 0;
        area[2] = job.paperWidth;
        area[3] = job.paperHeight;
    }
    paper.left = area[0];
    paper.bottom = area[1];
    paper.right = area[2];
    paper.top = area[3];
    return true;
}

}  // namespace

// The match is exact, case included. The pointer goes into the vector and must not be kept once
// settings changes.
const Setting* ModelData::Find(std::string_view key) const {
    const auto it = std::find_if(settings.begin(), settings.end(),
                                 [key](const Setting& setting) { return setting.key == key; });
    return it != settings.end() ? &*it : nullptr;
}

const Setting* ModelData::FindAny(std::string_view key) const {
    if (const Setting* setting = Find(key)) {
        return setting;
    }
    const auto it = std::find_if(others.begin(), others.end(),
                                 [key](const Setting& setting) { return setting.key == key; });
    return it != others.end() ? &*it : nullptr;
}

const PaperSize* ModelData::FindPaper(std::string_view name) const {
    const auto it = std::find_if(papers.begin(), papers.end(),
                                 [name](const PaperSize& paper) { return paper.name == name; });
    return it != papers.end() ? &*it : nullptr;
}

int LoadModelData(std::string_view printersRoot, std::string_view model, ModelData& out,
                  std::string& error) {
    // A failure further down can leave out partly filled, so its contents count only when the
    // result is 0.
    out = ModelData{};
    if (!IsPlainName(model)) {
        error = "invalid model name";
        return 1;
    }
    out.root = printersRoot;
    out.model = model;
    out.folder = std::string(printersRoot) + "/" + std::string(model) + "/inf";
    out.settingsPath = SettingsPath(printersRoot, model);
    out.paperInfoPath = out.folder + "/paperinfij2";
    const std::string functionList = FunctionListPath(printersRoot, model);
    if (!IsRegularFile(functionList)) {
        error = "no function list at " + functionList;
        return 1;
    }
    if (!IsRegularFile(out.settingsPath)) {
        error = "no settings file at " + out.settingsPath;
        return 1;
    }

    RcInfo record;
    if (ReadFunctionList(functionList.c_str(), &record) != 0) {
        error = "cannot read " + functionList;
        return 1;
    }
    if (ReadRcFile(out.settingsPath.c_str(), &record) != 0) {
        error = "cannot read " + out.settingsPath;
        return 1;
    }
    for (int row = 0; row < kParamCount; ++row) {
        const int type = GetParamType(row, &record);
        const Param& param = record.pParamTable[row];
        // A row of type 1 needs a range with more than one value, since 5..5 would leave nothing
        // to choose. A row of type 0 is kept when at least one item is enabled. A row of type 3
        // goes to others with its items taken regardless of the enable flags.
        if (type == 1 && param.nMax > param.nMin) {
            out.settings.push_back(DescribeSetting(row, param));
        } else if (type == 0) {
            Setting setting = DescribeSetting(row, param);
            if (!setting.choices.empty()) {
                out.settings.push_back(std::move(setting));
            }
        } else if (type == 3 && param.pszOption != nullptr && param.nItemCount > 0) {
            out.others.push_back(DescribeSetting(row, param, true));
        }
    }
    // This points into out.settings, so the loop below must not add settings. It adds to papers,
    // which is a separate vector.
    const Setting* pageSize = out.Find(kKeyPageSize);
    if (pageSize == nullptr) {
        error = "the model enables no paper size";
        return 1;
    }
    // A page size that cannot be described is left out of papers but stays among the setting's
    // choices, so a choice need not have a paper. The load fails only when no paper is left.
    for (const SettingChoice& choice : pageSize->choices) {
        PaperSize paper;
        if (DescribePaper(out, record, choice, paper)) {
            out.papers.push_back(std::move(paper));
        }
    }
    if (out.papers.empty()) {
        error = "no paper size of the model has a raster size in " + out.paperInfoPath;
        return 1;
    }
    return 0;
}

std::vector<std::string> ListModels(std::string_view printersRoot) {
    std::vector<std::string> models;
    const std::string root(printersRoot);
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(root.c_str()), ::closedir);
    // A root that cannot be opened gives the same empty list as a root without models.
    if (!dir) {
        return models;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name.empty() || name[0] == '.' || !IsPlainName(name)) {
            continue;
        }
        // Only the function list is looked for here, so LoadModelData can still fail on a listed
        // model, for example when its settings file is absent.
        if (IsRegularFile(FunctionListPath(printersRoot, name))) {
            models.emplace_back(name);
        }
    }
    // readdir promises no order, so the names are sorted to give a stable list.
    std::sort(models.begin(), models.end());
    return models;
}

}  // namespace qvspool
