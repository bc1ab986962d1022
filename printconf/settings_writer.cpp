#include "printconf/settings_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "printconf/model_paths.h"
#include "settings/error_report.h"
#include "settings/file_handle.h"
#include "settings/write_all.h"

namespace {

// The filter only reads the file; nobody but its owner may change the print defaults.
constexpr mode_t kSettingsMode = 0644;

// Creates the new file and brings it completely to disk.
bool WriteNewFile(const char* pszPath, std::string_view text) {
    FileDescriptor file(
        ::open(pszPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kSettingsMode));
    if (!file.valid()) {
        return false;
    }
    // The creation mode passes through the umask; set the bits exactly.
    if (::fchmod(file.get(), kSettingsMode) != 0) {
        return false;
    }
    if (!WriteAll(file.get(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})) {
        return false;
    }
    if (::fsync(file.get()) != 0) {
        return false;
    }
    return file.Close();
}

// A copy of the old file, for file systems without hard links.
bool CopyFile(const char* pszFrom, const char* pszTo) {
    FileDescriptor from(::open(pszFrom, O_RDONLY | O_CLOEXEC));
    if (!from.valid()) {
        return false;
    }
    std::string bytes;
    char block[4096];
    for (;;) {
        const ssize_t got = ::read(from.get(), block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        bytes.append(block, static_cast<std::size_t>(got));
    }
    if (!WriteNewFile(pszTo, bytes)) {
        ::unlink(pszTo);  // no partial backup is left
        return false;
    }
    return true;
}

// The backup names the old file while the new one takes its place. A backup left by an earlier
// run is replaced; a folder in its place is not.
bool MakeBackup(const char* pszPath, const char* pszBackup) {
    if (::link(pszPath, pszBackup) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        struct stat status;
        if (::lstat(pszBackup, &status) != 0 || S_ISDIR(status.st_mode) ||
            ::unlink(pszBackup) != 0) {
            return false;
        }
        if (::link(pszPath, pszBackup) == 0) {
            return true;
        }
    }
    if (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV || errno == EMLINK) {
        return CopyFile(pszPath, pszBackup);
    }
    return false;
}

}  // namespace

std::optional<std::string> FormatSettings(const RcInfo& info) {
    std::string text = "[";
    text.append(info.szSectionName, strnlen(info.szSectionName, kNameSize)).append("]\n");
    for (int row = 0; row < info.nParamCount; ++row) {
        const Param& param = info.pParamTable[row];
        if (IsListRow(row)) {
            const bool selected = param.nIndex >= 0 && param.nIndex < param.nItemCount;
            assert(selected);
            if (!selected) {
                return std::nullopt;
            }
            text.append(param.pszName).append("=").append(param.ppszValue[param.nIndex]);
        } else if (IsNumericRow(row)) {
            text.append(param.pszName).append("=").append(std::to_string(param.nValue));
        } else {
            continue;
        }
        text.append("\n");
    }
    return text;
}

int WriteSettingsFile(const char* pszPath, const RcInfo& info) {
    const std::optional<std::string> text = FormatSettings(info);
    if (!text) {
        return PrintError(kErrOpenFile, pszPath);
    }
    // Only a regular file is replaced; a folder named as settings file stays where it is.
    struct stat fileStatus;
    if (::stat(pszPath, &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode)) {
        return PrintError(kErrOpenFile, pszPath);
    }
    const std::string backup = BackupPath(pszPath);
    if (CheckPathLength(backup) != 0) {
        return kErrOpenFile;
    }
    // At every instant the settings path names the complete old or the complete new file: the
    // new one is written beside it, brought to disk, and renamed over it.
    const std::string fresh = NewFilePath(pszPath);
    ::unlink(fresh.c_str());  // left by a run that was killed
    if (!WriteNewFile(fresh.c_str(), *text)) {
        ::unlink(fresh.c_str());
        return PrintError(kErrOpenFile, pszPath);
    }
    if (!MakeBackup(pszPath, backup.c_str())) {
        ::unlink(fresh.c_str());
        return PrintError(kErrOpenFile, backup.c_str());
    }
    if (std::rename(fresh.c_str(), pszPath) != 0) {
        ::unlink(fresh.c_str());
        ::unlink(backup.c_str());
        return PrintError(kErrOpenFile, pszPath);
    }
    const std::string folder = ParentFolder(pszPath);
    SyncFolder(folder);
    // A backup that cannot be removed is harmless: the next run replaces it.
    ::unlink(backup.c_str());
    return 0;
}
