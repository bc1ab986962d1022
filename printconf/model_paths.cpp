/*
 * Builds the paths of a model's files by joining text, without looking at the disk. Backup and new
 * file get their names by a suffix on the settings path, so they lie in the same folder and can be
 * renamed over it.
 */
#include "printconf/model_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

std::string ModelFile(std::string_view root, std::string_view model, std::string_view suffix) {
    std::string path;
    // The 8 covers the fixed parts, "/" and "/inf/qv"; the model appears twice.
    path.reserve(root.size() + 2 * model.size() + suffix.size() + 8);
    path.append(root).append("/").append(model).append("/inf/qv").append(model).append(suffix);
    return path;
}

}  // namespace

std::string FunctionListPath(std::string_view root, std::string_view model) {
    return ModelFile(root, model, "func");
}

std::string SettingsPath(std::string_view root, std::string_view model) {
    return ModelFile(root, model, "rc");
}

std::string BackupPath(std::string_view settingsPath) {
    return std::string(settingsPath).append(".old");
}

std::string NewFilePath(std::string_view settingsPath) {
    return std::string(settingsPath).append(".new");
}

std::string ParentFolder(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    // For "/name" the part before the slash is empty, so the root is named explicitly.
    if (slash == 0) {
        return "/";
    }
    return std::string(path.substr(0, slash));
}

void SyncFolder(const std::string& folder) {
    // A rename changes the folder, not the file's data, so the folder needs its own fsync.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int CheckPathLength(std::string_view path) {
    if (path.size() <= kMaxPathLength) {
        return 0;
    }
    std::string message = "Error: path longer than 1024 characters: ";
    message.append(path).append("\n");
    std::fwrite(message.data(), 1, message.size(), stderr);
    return 1;
}
