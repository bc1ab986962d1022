/*
 * Locks the folder of the settings file for one run and puts back a leftover backup. The lock
 * belongs to the open descriptor, so it lasts until the object is destroyed or the process ends.
 */
#include "printconf/settings_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "printconf/model_paths.h"

SettingsLock::SettingsLock(std::string_view settingsPath) {
    const std::string folder = ParentFolder(settingsPath);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    int result = 0;
    // A signal can interrupt the wait; only then is it repeated.
    do {
        result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

SettingsLock::~SettingsLock() {
    if (fd_ >= 0) {
        ::close(fd_);  // releases the lock
    }
}

void RestoreLeftBackup(std::string_view settingsPath) {
    const std::string path(settingsPath);
    struct stat status;
    // Only a missing entry lets the restore go on; lstat makes a dangling symbolic link count as
    // present.
    if (::lstat(path.c_str(), &status) == 0 || errno != ENOENT) {
        return;
    }
    const std::string backup = BackupPath(settingsPath);
    if (::lstat(backup.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return;
    }
    if (std::rename(backup.c_str(), path.c_str()) == 0) {
        SyncFolder(ParentFolder(settingsPath));
    }
}
