// file: devices write wherever their path points, as the server's user (often root): only a path
// inside the folder the administrator named is taken.

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "printer_app/app.h"

namespace qvapp {
namespace {

// realpath of the path, or of its folder when the file itself does not exist yet.
bool ResolvePath(const std::string& path, std::string& resolved) {
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer) != nullptr) {
        resolved = buffer;
        return true;
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return false;
    }
    const std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    if (realpath(folder.c_str(), buffer) == nullptr) {
        return false;
    }
    resolved = std::string(buffer) + (std::strcmp(buffer, "/") == 0 ? "" : "/") + name;
    return true;
}

}  // namespace

bool FileDeviceAllowed(const std::string& allowedFolder, const char* deviceUri) {
    if (deviceUri == nullptr || std::strncmp(deviceUri, "file:", 5) != 0) {
        return true;
    }
    if (allowedFolder.empty()) {
        return false;
    }
    char scheme[32], userpass[256], host[256], resource[1024];
    int port = 0;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, deviceUri, scheme, sizeof(scheme), userpass,
                        sizeof(userpass), host, sizeof(host), &port, resource,
                        sizeof(resource)) < HTTP_URI_STATUS_OK) {
        return false;
    }
    std::string path = resource;
    // PAPPL reads the path into 256 bytes and takes "?ext=..." as an option.
    if (const std::size_t options = path.find('?'); options != std::string::npos) {
        path.erase(options);
    }
    if (path.empty() || path.front() != '/' || std::strlen(resource) >= 255) {
        return false;
    }
    std::string folder, target;
    if (!ResolvePath(allowedFolder, folder) || !ResolvePath(path, target)) {
        return false;
    }
    return target == folder || target.starts_with(folder + "/");
}

}  // namespace qvapp
