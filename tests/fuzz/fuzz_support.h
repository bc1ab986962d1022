// Shared pieces of the fuzz harnesses: files that hold the input, and a failed invariant.
#pragma once

#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

namespace qvfuzz {

// A file in memory whose contents are replaced for each input; its path opens it anew.
class MemoryFile {
  public:
    explicit MemoryFile(const char* name) : fd_(memfd_create(name, MFD_CLOEXEC)) {
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    ~MemoryFile() { close(fd_); }

    void Set(std::string_view bytes) const {
        if (ftruncate(fd_, 0) != 0 ||
            pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
            lseek(fd_, 0, SEEK_SET) != 0) {
            std::perror("memory file");
            std::abort();
        }
    }
    std::string Get() const {
        std::string bytes;
        char block[65536];
        ssize_t got;
        for (off_t at = 0; (got = pread(fd_, block, sizeof block, at)) > 0; at += got) {
            bytes.append(block, static_cast<std::size_t>(got));
        }
        return bytes;
    }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

  private:
    int fd_;
    std::string path_;
};

inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// An invariant that does not hold: libFuzzer reports the input that broke it. The summary goes
// where the sanitizers report, which stays open when the harness's standard error is closed.
[[noreturn]] inline void Broken(const char* what) {
    const std::string summary = std::string("invariant broken: ") + what;
    __sanitizer_report_error_summary(summary.c_str());
    std::abort();
}

inline void Check(bool holds, const char* what) {
    if (!holds) {
        Broken(what);
    }
}

}  // namespace qvfuzz
