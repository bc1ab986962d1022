// A scratch folder for one test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvtest {

// A fresh folder below TMPDIR (or /tmp), removed with everything in it at the end of its scope.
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
    // Writes a file of exactly these bytes and returns its path.
    std::string WriteFile(std::string_view name, std::string_view bytes) const;
    // Writes a file of these bytes and returns a descriptor reading it from the start.
    int OpenBytes(std::string_view name, std::string_view bytes) const;

  private:
    std::string path_;
};

}  // namespace qvtest
