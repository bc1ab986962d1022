/*
 * Creates a uniquely named folder with mkdtemp, hands out paths below it, and deletes the tree on
 * destruction. The file helpers pass the work to the free functions of the same namespace.
 */
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/support/files.h"

namespace qvtest {

TempDir::TempDir() {
    // TMPDIR is read here, not cached: tests point it elsewhere and back.
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qvtest-XXXXXX";
    // mkdtemp replaces the six X in place, so pattern holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a folder " + pattern + ": " + std::strerror(errno));
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports failures without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::List() const {
    return ListFolder(path_);
}

std::string TempDir::WriteFile(std::string_view name, std::string_view bytes) const {
    std::string path = File(name);
    // Qualified because the member of the same name hides the free function.
    qvtest::WriteFile(path, bytes);
    return path;
}

int TempDir::OpenBytes(std::string_view name, std::string_view bytes) const {
    // The caller owns the descriptor and has to close it; it is -1 if open fails.
    return open(WriteFile(name, bytes).c_str(), O_RDONLY);
}

}  // namespace qvtest
