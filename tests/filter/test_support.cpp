/*
 * Gives the filter tests scratch folders, redirected descriptors and small input files. The
 * capture classes work by scope: the constructor swaps a descriptor and keeps the old one, and the
 * destructor puts it back. OutputToFile keeps its file in a TempDir of its own, so the folder goes
 * away only after the descriptor is closed.
 */
#include "test_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "output_sink.h"

namespace filtertest {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qvfilter-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::List() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted because directory iteration has no fixed order.
    std::sort(names.begin(), names.end());
    return names;
}

void WriteFile(const std::string& path, std::string_view contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool FileExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

StderrCapture::StderrCapture() {
    captureFd_ = memfd_create("stderr", MFD_CLOEXEC);
    // The original descriptor must be duplicated before dup2 replaces descriptor 2, or there would
    // be nothing to restore.
    savedFd_ = dup(2);
    dup2(captureFd_, 2);
}

StderrCapture::~StderrCapture() {
    Stop();
}

std::string StderrCapture::Stop() {
    // savedFd_ doubles as the sign of an active capture: a second Stop, or the destructor after
    // Stop, skips this block and the stored text is returned again.
    if (savedFd_ >= 0) {
        dup2(savedFd_, 2);
        close(savedFd_);
        savedFd_ = -1;
        char buffer[4096];
        ssize_t got = 0;
        off_t offset = 0;
        // Descriptor 2 shared its file position with captureFd_, which now stands after the last
        // write, so pread uses its own offset from 0. For 5000 bytes it gets 4096, then 904, then
        // 0, which ends the loop.
        while ((got = pread(captureFd_, buffer, sizeof buffer, offset)) > 0) {
            text_.append(buffer, static_cast<std::size_t>(got));
            offset += got;
        }
        close(captureFd_);
        captureFd_ = -1;
    }
    return text_;
}

OutputToFile::OutputToFile() {
    const std::string path = dir_.File("output");
    fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ResetOutput();
    savedFd_ = SetOutputDescriptor(fd_);
}

OutputToFile::~OutputToFile() {
    // The sink is reset and pointed back at the earlier descriptor before fd_ is closed, so it is
    // not left with a closed one.
    ResetOutput();
    SetOutputDescriptor(savedFd_);
    close(fd_);
}

std::string OutputToFile::Contents() const {
    return ReadFile(dir_.File("output"));
}

std::string PpmHeader(int width, int height) {
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
}

std::string PpmPage(int width, int height, std::uint8_t red, std::uint8_t green,
                    std::uint8_t blue) {
    std::string page = PpmHeader(width, height);
    // A 2 by 2 page has 4 pixels of 3 bytes: 12 bytes after an 11-byte header.
    for (int pixel = 0; pixel < width * height; ++pixel) {
        page += static_cast<char>(red);
        page += static_cast<char>(green);
        page += static_cast<char>(blue);
    }
    return page;
}

std::string SettingsFile(std::string_view lines) {
    return "[QV5100]\n" + std::string(lines);
}

// The file is opened anew for reading, so the position starts at 0. The caller closes the
// descriptor, which is -1 if the open fails.
int OpenBytes(const TempDir& dir, std::string_view name, std::string_view bytes) {
    const std::string path = dir.File(name);
    WriteFile(path, bytes);
    return open(path.c_str(), O_RDONLY);
}

}  // namespace filtertest
