/*
 * Gives tests whole-file reads and writes, folder listings and mode checks by path. Reading is
 * lenient: a missing file gives the same empty result as an empty one, so a test that must tell
 * them apart asks PathExists. Mode lookup, and writing to a path that cannot be opened, throw
 * instead.
 */
#include "tests/support/files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qvtest {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    const std::string bytes = ReadFile(path);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

bool PathExists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    // directory_iterator gives entries in no specified order; sorting lets a test compare the
    // result with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t FileMode(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        throw std::runtime_error("cannot stat " + path + ": " + std::strerror(errno));
    }
    return info.st_mode;
}

void OpenToAll(const std::string& path) {
    for (std::filesystem::path p = path; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        struct stat info {};
        if (stat(p.c_str(), &info) == 0 && (info.st_mode & 0005) != 0005) {
            // Only read and search for others are added: a folder with mode 0700 becomes 0705, its
            // group bits unchanged.
            chmod(p.c_str(), (info.st_mode & 07777) | 0005);
        }
    }
}

}  // namespace qvtest
