// Runs the configuration command in a child process against a model folder made for one test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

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
    const qvtest::TempDir& temp() const { return temp_; }
    // The symlink named after the model.
    std::string CommandPath() const;

    void WriteFunctionList(std::string_view text) const;
    void WriteSettings(std::string_view text) const;

    // Runs the command through its symlink, argv[0] being the symlink's path. The umask is 022
    // unless the options name one.
    qvtest::ProgramResult Run(const std::vector<std::string>& args,
                              const qvtest::RunOptions& options = {}) const;
    // Runs the command with any argv[0].
    qvtest::ProgramResult RunAs(const std::string& argv0, const std::vector<std::string>& args,
                                const qvtest::RunOptions& options = {}) const;

  private:
    std::string model_;
    qvtest::TempDir temp_;
};

// A model name no other test process uses at the same time.
std::string UniqueModelName();

// The printers root the test copy of the command was built with.
std::string PrintersRoot();
