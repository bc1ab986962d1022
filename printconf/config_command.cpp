/*
 * Takes the model from the program name, loads that model's function list and settings into a
 * local record, applies the option/value pairs and writes the settings back. Without arguments it
 * prints the usage text from the loaded record instead. The settings path is fixed first, since
 * the folder lock and the backup check depend on it and must come before the file is read. Any
 * failure returns before the write, so the stored settings change only when every pair was
 * accepted.
 */
#include "printconf/config_command.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "printconf/function_list.h"
#include "printconf/model_paths.h"
#include "printconf/settings_lock.h"
#include "printconf/settings_writer.h"
#include "printconf/usage_text.h"
#include "settings/error_report.h"
#include "settings/param_ops.h"
#include "settings/param_table.h"
#include "settings/rc_file.h"

namespace {

constexpr std::string_view kCommandMarker = "qvprintconf_";
constexpr std::string_view kRcFileOption = "-rcfile";

// Row operation result + 3 -> error code.
constexpr std::array<int, 3> kResultToCode = {
    kErrOutOfRange,      // -3
    kErrProhibitedItem,  // -2
    kErrInvalidOption,   // -1
};

// Adding 3 turns the results -3, -2 and -1 into the indexes 0, 1 and 2. Anything lower would fall
// outside the table and is reported as an invalid option.
int ResultToCode(int result) {
    if (result >= 0) {
        return 0;
    }
    if (result < -3) {
        return kErrInvalidOption;
    }
    return kResultToCode[static_cast<std::size_t>(result + 3)];
}

// Option-list rows take the value as an item, numeric rows as a number. A row of neither kind is
// refused like an unknown option, even though it was found.
int ApplyPair(const char* pszOption, const char* pszValue, RcInfo* pRcInfo) {
    const int row = FindParamByOption(pszOption, pRcInfo);
    if (row < 0) {
        return kErrInvalidOption;
    }
    if (RowInSet(kOptionListRows, row)) {
        return ResultToCode(SelectParamItem(row, pszValue, pRcInfo));
    }
    if (IsNumericRow(row)) {
        return ResultToCode(SetNumericalParam(row, pszValue, pRcInfo, 1));
    }
    return kErrInvalidOption;
}

// Copies at most kNameSize - 1 characters and adds the terminating zero, which a string_view does
// not supply.
void CopyName(char (&target)[kNameSize], std::string_view name) {
    const std::size_t length = name.size() < kNameSize - 1 ? name.size() : kNameSize - 1;
    std::memcpy(target, name.data(), length);
    target[length] = '\0';
}

int ReportModelTooLong(std::string_view model) {
    std::string message = "Error: model name longer than 31 characters: ";
    message.append(model).append("\n");
    std::fwrite(message.data(), 1, message.size(), stderr);
    return 1;
}

// The model names a folder below the printers root and two files in it; a name that could lead
// elsewhere is refused before anything is opened.
int ReportUnsafeModel(std::string_view model) {
    std::string message = "Error: model name must not contain \"/\" or \"..\": ";
    message.append(model).append("\n");
    std::fwrite(message.data(), 1, message.size(), stderr);
    return 1;
}

// Refuses ".." anywhere, so a name like "a..b" is turned down too. An empty name passes.
bool IsSafeModel(std::string_view model) {
    return model.find('/') == std::string_view::npos && model.find("..") == std::string_view::npos;
}

}  // namespace

int ApplyCommandParameters(std::span<char* const> args, RcInfo* pRcInfo) {
    // The bound i + 1 leaves out a last option without a value; RunConfigCommand has refused an
    // odd count before calling this.
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        const char* option = args[i];
        const char* value = args[i + 1];
        // One side is a string_view, so the characters are compared and not the pointers.
        if (kRcFileOption == option) {
            continue;  // its path was taken before the settings file was read
        }
        const int code = ApplyPair(option, value, pRcInfo);
        if (code != 0) {
            // Pairs before the refused one stay applied in the record; the caller then returns
            // without writing it.
            std::string text(option);
            text.append(" ").append(value);
            return PrintError(code, text.c_str());
        }
    }
    return 0;
}

int RunConfigCommand(int argc, char* const* argv, const char* pszPrintersRoot) {
    if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
        return PrintError(kErrInvalidOption, nullptr);
    }
    const std::string_view command(argv[0]);
    const std::size_t marker = command.find(kCommandMarker);
    if (marker == std::string_view::npos) {
        std::fputs("No printer!\n", stdout);
        std::fflush(stdout);
        return 1;
    }
    // Whatever precedes the marker is ignored: "/usr/bin/qvprintconf_abc" gives the model "abc".
    const std::string_view model = command.substr(marker + kCommandMarker.size());
    if (model.size() > kMaxModelLength) {
        return ReportModelTooLong(model);
    }
    if (!IsSafeModel(model)) {
        return ReportUnsafeModel(model);
    }
    RcInfo settingsRecord;
    CopyName(settingsRecord.szPrinterName, model);
    CopyName(settingsRecord.szSectionName, model);

    const std::string_view root(pszPrintersRoot);
    const std::span<char* const> args(argv + 1, static_cast<std::size_t>(argc - 1));
    std::string settings = SettingsPath(root, model);
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (kRcFileOption == args[i]) {
            settings = args[i + 1];  // the last pair wins
        }
    }
    // Held until the command ends: the settings are read, changed and written by one run at a
    // time. A path that is too long is reported below.
    std::optional<SettingsLock> lock;
    // The lock is declared outside this block so that it outlasts it and is released on every
    // return below. It must be taken before the restore, or two runs could move the backup at
    // once.
    if (settings.size() <= kMaxPathLength) {
        lock.emplace(settings);
        RestoreLeftBackup(settings);
    }

    const std::string functionList = FunctionListPath(root, model);
    if (CheckPathLength(functionList) != 0) {
        return 1;
    }
    if (const int status = ReadFunctionList(functionList.c_str(), &settingsRecord); status != 0) {
        return status;
    }

    if (CheckPathLength(settings) != 0) {
        return 1;
    }
    if (const int status = ReadRcFile(settings.c_str(), &settingsRecord); status != 0) {
        return status;
    }

    // Tested only now because the usage text is printed from the record filled above.
    if (args.empty()) {
        PrintUsage(settingsRecord, root, argv[0]);
        return 0;
    }
    // A lone "-rcfile" ends here as well; the path loop above skipped it for lack of a value.
    if (args.size() % 2 != 0) {
        return PrintError(kErrInvalidOption, nullptr);
    }
    if (const int status = ApplyCommandParameters(args, &settingsRecord); status != 0) {
        return status;
    }
    return WriteSettingsFile(settings.c_str(), settingsRecord);
}
