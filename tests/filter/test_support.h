// Small helpers of the filter tests: scratch folders, files, captured standard error and the
// fixture files that the filter reads.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace filtertest {

// A fresh folder below TMPDIR (or /tmp), removed with its contents at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> List() const;

  private:
    std::string path_;
};

void WriteFile(const std::string& path, std::string_view contents);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

// Sends standard error (descriptor 2) into a file until Stop or destruction.
class StderrCapture {
  public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Restores standard error and returns what was written meanwhile.
    std::string Stop();

  private:
    int captureFd_ = -1;  // an unnamed file, so a test may point TMPDIR anywhere
    int savedFd_ = -1;
    std::string text_;
};

// Sends the filter's output into a file for the life of the object (and resets the sink).
class OutputToFile {
  public:
    OutputToFile();
    ~OutputToFile();
    OutputToFile(const OutputToFile&) = delete;
    OutputToFile& operator=(const OutputToFile&) = delete;

    int fd() const { return fd_; }
    // What has reached the file so far.
    std::string Contents() const;

  private:
    TempDir dir_;
    int fd_ = -1;
    int savedFd_ = -1;
};

// A PPM page: "P6\n<w> <h>\n255\n" and w * h pixels of one colour.
std::string PpmPage(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
std::string PpmHeader(int width, int height);

// The settings file the filter reads: a section line and the given Key=Value lines.
std::string SettingsFile(std::string_view lines);

// Descriptor reading the given bytes from the start (a file in dir).
int OpenBytes(const TempDir& dir, std::string_view name, std::string_view bytes);

}  // namespace filtertest
