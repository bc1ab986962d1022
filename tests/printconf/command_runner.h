// Runs the configuration command in a child process against a model folder made for one test.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct RunOptions {
    mode_t umask = 022;
    std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE, with SIGXFSZ ignored
};

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Starts program with the given argument vector (argv[0] included) and collects its output.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& argv,
                     const RunOptions& options = {});

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, std::string_view text);
bool PathExists(const std::string& path);
// Names in a folder, sorted.
std::vector<std::string> ListFolder(const std::string& path);
// Permission bits of a file.
mode_t FileMode(const std::string& path);

// A fresh temporary folder, removed with everything in it at the end of its scope.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

  private:
    std::string path_;
};

// One model under the test printers root, and the command linked as "qvprintconf_<model>" in a
// temporary folder. Both are removed at the end of its scope.
class ModelSandbox {
  public:
    explicit ModelSandbox(std::string model);
    ~ModelSandbox();
    ModelSandbox(const ModelSandbox&) = delete;
    ModelSandbox& operator=(const ModelSandbox&) = delete;

    const std::string& model() const { return model_; }
    std::string ModelFolder() const;
    std::string InfFolder() const;
    std::string FunctionListPath() const;
    std::string SettingsPath() const;
    const TempFolder& temp() const { return temp_; }
    // The symlink named after the model.
    std::string CommandPath() const;

    void WriteFunctionList(std::string_view text) const;
    void WriteSettings(std::string_view text) const;

    // Runs the command through its symlink, argv[0] being the symlink's path.
    RunResult Run(const std::vector<std::string>& args, const RunOptions& options = {}) const;
    // Runs the command with any argv[0].
    RunResult RunAs(const std::string& argv0, const std::vector<std::string>& args,
                    const RunOptions& options = {}) const;

  private:
    std::string model_;
    TempFolder temp_;
};

// A model name no other test process uses at the same time.
std::string UniqueModelName();

// The printers root the test copy of the command was built with.
std::string PrintersRoot();
