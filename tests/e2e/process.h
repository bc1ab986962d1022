// Running the programs under test as separate processes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct RunResult {
    int status = -1;     // exit status, or 128 + signal number
    std::string errors;  // what the process wrote on standard error
};

struct RunOptions {
    std::vector<std::pair<std::string, std::string>> env;  // set (empty value: unset)
    std::string stdinPath = "/dev/null";
    std::string stdoutPath = "/dev/null";
};

RunResult RunProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

// The full path of a program found in PATH, empty when there is none.
std::string FindInPath(const std::string& name);

// A fresh directory below TMPDIR (or /tmp), removed with everything in it when the object ends.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& data);

}  // namespace e2e
