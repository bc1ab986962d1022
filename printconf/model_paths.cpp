#include "model_paths.h"

#include <cstdio>

namespace {

std::string ModelFile(std::string_view root, std::string_view model, std::string_view suffix) {
    std::string path;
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

int CheckPathLength(std::string_view path) {
    if (path.size() <= kMaxPathLength) {
        return 0;
    }
    std::string message = "Error: path longer than 1024 characters: ";
    message.append(path).append("\n");
    std::fwrite(message.data(), 1, message.size(), stderr);
    return 1;
}
