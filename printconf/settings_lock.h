// Serialising the runs that read and rewrite one settings file.
#pragma once

#include <string_view>

// An exclusive lock on the folder of a settings file, held from before the file is read until
// the rewrite is complete, so that concurrent runs apply their changes one after the other. The
// folder is locked rather than the file because a rewrite replaces the file, and rather than a
// lock file beside it so that nothing is left in the folder. Where the folder cannot be opened or
// locked, the run goes on without the lock: the rewrite itself never leaves a partial file.
class SettingsLock {
  public:
    // Waits until the lock is held.
    explicit SettingsLock(std::string_view settingsPath);
    ~SettingsLock();
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

    bool held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// Puts a backup left by an interrupted rewrite back under the settings path when nothing is
// there. Call with the lock held, before the settings are read.
void RestoreLeftBackup(std::string_view settingsPath);
