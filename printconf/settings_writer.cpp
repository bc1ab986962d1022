#include "settings_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "error_report.h"
#include "model_paths.h"

namespace {

// The filter only reads the file; nobody but its owner may change the print defaults.
constexpr mode_t kSettingsMode = 0644;

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now so that the result can be checked.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Creates the new file and brings it completely to disk.
bool WriteNewFile(const char* pszPath, std::string_view text) {
    FileDescriptor file(::open(pszPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kSettingsMode));
    if (!file.valid()) {
        return false;
    }
    // The creation mode passes through the umask; set the bits exactly.
    if (::fchmod(file.get(), kSettingsMode) != 0) {
        return false;
    }
    if (!WriteAll(file.get(), text)) {
        return false;
    }
    if (::fsync(file.get()) != 0) {
        return false;
    }
    return file.Close();
}

// Makes the new directory entry durable before the backup goes. Some file systems cannot sync a
// directory; the file itself is already on disk, so a failure here changes nothing.
void SyncParentDirectory(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    std::string directory;
    if (slash == std::string_view::npos) {
        directory = ".";
    } else if (slash == 0) {
        directory = "/";
    } else {
        directory = path.substr(0, slash);
    }
    FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid()) {
        ::fsync(dir.get());
    }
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
    if (std::rename(pszPath, backup.c_str()) != 0) {
        return PrintError(kErrOpenFile, backup.c_str());
    }
    if (!WriteNewFile(pszPath, *text)) {
        PrintError(kErrOpenFile, pszPath);
        // The backup replaces whatever part of the new file was written.
        if (std::rename(backup.c_str(), pszPath) != 0) {
            PrintError(kErrOpenFile, backup.c_str());
        }
        return kErrOpenFile;
    }
    SyncParentDirectory(pszPath);
    // A backup that cannot be removed is harmless: the next run replaces it.
    ::unlink(backup.c_str());
    return 0;
}
