// Descriptors owned by a test, and reading and writing them whole.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace qvtest {

// Closes its descriptor when it goes.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// A pipe made with pipe2(flags); throws when the system refuses one.
Pipe MakePipe(int flags = 0);

// Reads from where the descriptor stands to its end.
std::string ReadToEnd(int fd);
// The whole of a regular file through its descriptor, from offset 0; the offset is not moved.
std::string ReadWhole(int fd);
// Writes every byte; false when a write fails.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace qvtest
