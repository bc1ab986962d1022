/*
 * Turns stored settings plus a list of changes into the settings file of one job, and answers
 * beforehand whether a change would be accepted. Both ways load the function list and the stored
 * values into one record and put changes through the same ApplyChange, so a check and the later
 * write judge by the same rules. They differ in what happens to the record: a check works on a
 * throwaway copy, while a write applies every change to one record and then formats it.
 */
#include "spool_common/job_settings_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "printconf/function_list.h"
#include "printconf/model_paths.h"
#include "printconf/settings_writer.h"
#include "settings/param_ops.h"
#include "settings/param_table.h"
#include "settings/rc_file.h"

namespace qvspool {
namespace {

// The settings file takes any row by name, also those the function list leaves alone.
int RowOfKey(const RcInfo& record, std::string_view key) {
    for (int row = 0; row < kParamCount; ++row) {
        if (key == record.pParamTable[row].pszName) {
            return row;
        }
    }
    return -1;
}

bool IsWholeNumber(std::string_view text, int& number) {
    // The end must be reached, so 12a, 12.5 and an empty text are refused, as is a leading plus or
    // blank; -5 passes.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    return ec == std::errc{} && end == text.data() + text.size();
}

// Applies one change to the record, which holds the model's function list and stored settings.
int ApplyChange(const ModelData& data, const SettingChange& change, RcInfo& record,
                std::string& error) {
    const auto& [key, value] = change;
    const int row = RowOfKey(record, key);
    if (row < 0) {
        error = "unknown setting " + key;
        return kChangeInvalid;
    }
    const Setting* setting = data.Find(key);
    if (IsNumericRow(row)) {
        int number = 0;
        if (!IsWholeNumber(value, number)) {
            error = key + "=" + value + ": not a number";
            return kChangeInvalid;
        }
        // The limits come from the model's setting, so a numeric row without one cannot be
        // range-checked and is refused.
        if (setting == nullptr) {
            error = key + ": not adjustable on this model";
            return kChangeInvalid;
        }
        if (number < setting->minimum || number > setting->maximum) {
            error = key + "=" + value + ": out of range " + std::to_string(setting->minimum) +
                    ".." + std::to_string(setting->maximum);
            return kChangeInvalid;
        }
        return SetNumericalParam(row, value.c_str(), &record, 1) == 0 ? 0 : kChangeInvalid;
    }
    const int result = SetParamItem(row, value.c_str(), &record, 1);
    // -1 means the row has no such value; another nonzero result means the value exists but the
    // model does not enable it.
    if (result == -1) {
        error = key + "=" + value + ": no such value";
        return kChangeInvalid;
    }
    if (result != 0) {
        error = key + "=" + value + ": not allowed on this model";
        return kChangeNotAllowed;
    }
    return 0;
}

int LoadStored(const ModelData& data, RcInfo& record, std::string& error) {
    const std::string functionList = FunctionListPath(data.root, data.model);
    if (ReadFunctionList(functionList.c_str(), &record) != 0 ||
        ReadRcFile(data.settingsPath.c_str(), &record) != 0) {
        error = "cannot read the stored settings of " + data.model;
        return 1;
    }
    return 0;
}

}  // namespace

int CheckSettingChange(const ModelData& data, const SettingChange& change, std::string& error) {
    return StoredSettings(data).Check(change, error);
}

// Keeps a reference to data, which must outlive this object.
StoredSettings::StoredSettings(const ModelData& data) : data_(data) {
    if (LoadStored(data, record_, error_) == 0) {
        error_.clear();
    } else if (error_.empty()) {
        error_ = "cannot read the stored settings of " + data.model;
    }
}

int StoredSettings::Check(const SettingChange& change, std::string& error) const {
    if (!error_.empty()) {
        error = error_;
        return kChangeInvalid;
    }
    // A fresh copy for each check, so a change tried earlier does not affect the next answer.
    RcInfo record = record_;
    return ApplyChange(data_, change, record, error);
}

int WriteJobSettings(const ModelData& data, std::span<const SettingChange> changes,
                     const std::string& path, std::string& error) {
    RcInfo record;
    if (LoadStored(data, record, error) != 0) {
        return 1;
    }
    // All changes are applied in memory before the file is opened, so a refused one creates or
    // truncates nothing.
    for (const SettingChange& change : changes) {
        if (ApplyChange(data, change, record, error) != 0) {
            return 1;
        }
    }
    const std::optional<std::string> formatted = FormatSettings(record);
    if (!formatted) {
        error = "the stored settings of " + data.model + " have a setting without a value";
        return 1;
    }
    const std::string& text = *formatted;
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return 1;
    }
    std::string_view rest(text);
    bool ok = true;
    // One write may take only part of the text, so the loop goes on from the rest; an interrupted
    // write is simply repeated.
    while (ok && !rest.empty()) {
        const ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        ok = written > 0;
        if (ok) {
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
    }
    // Closes even after a failed write, and a failing close counts as a failed file.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(path.c_str());
        error = "cannot write " + path;
        return 1;
    }
    return 0;
}

std::string FinalValue(const ModelData& data, std::span<const SettingChange> changes,
                       std::string_view key) {
    std::string value;
    if (const Setting* setting = data.FindAny(key)) {
        value = setting->current;
    }
    // No early exit: the last change wins, so stored 1 with changes 2 and 3 gives 3. Values are
    // not checked here.
    for (const auto& [changed, to] : changes) {
        if (changed == key) {
            value = to;
        }
    }
    return value;
}

}  // namespace qvspool
