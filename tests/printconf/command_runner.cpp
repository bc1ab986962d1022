/*
 * Gives each test its own model folder under the printers root and a link to the command whose
 * name carries the model. The constructor makes the folder and the link, the write methods fill in
 * the two files the command reads, and Run hands the link's path to RunAs, which builds the
 * argument vector and starts the child. The destructor removes the model folder.
 */
#include "tests/printconf/command_runner.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "tests/support/files.h"

namespace fs = std::filesystem;

ModelSandbox::ModelSandbox(std::string model) : model_(std::move(model)) {
    fs::create_directories(InfFolder());
    fs::create_symlink(QV_TEST_COMMAND, CommandPath());
}

ModelSandbox::~ModelSandbox() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the test process.
    std::error_code ignored;
    fs::remove_all(ModelFolder(), ignored);
}

std::string ModelSandbox::ModelFolder() const {
    return PrintersRoot() + "/" + model_;
}
std::string ModelSandbox::InfFolder() const {
    return ModelFolder() + "/inf";
}
std::string ModelSandbox::FunctionListPath() const {
    return InfFolder() + "/qv" + model_ + "func";
}
std::string ModelSandbox::SettingsPath() const {
    return InfFolder() + "/qv" + model_ + "rc";
}
std::string ModelSandbox::CommandPath() const {
    return temp_.File("qvprintconf_" + model_);
}

void ModelSandbox::WriteFunctionList(std::string_view text) const {
    qvtest::WriteFile(FunctionListPath(), text);
}
void ModelSandbox::WriteSettings(std::string_view text) const {
    qvtest::WriteFile(SettingsPath(), text);
}

qvtest::ProgramResult ModelSandbox::Run(const std::vector<std::string>& args,
                                        const qvtest::RunOptions& options) const {
    return RunAs(CommandPath(), args, options);
}

qvtest::ProgramResult ModelSandbox::RunAs(const std::string& argv0,
                                          const std::vector<std::string>& args,
                                          const qvtest::RunOptions& options) const {
    std::vector<std::string> argv = {argv0};
    argv.insert(argv.end(), args.begin(), args.end());
    qvtest::RunOptions run = options;
    // The executed program is the link whatever argv0 says, so argv0 changes only the name the
    // command sees.
    run.program = CommandPath();
    if (!run.umask) {
        run.umask = 022;
    }
    return qvtest::RunProgram(argv, run);
}

std::string UniqueModelName() {
    static std::atomic<int> counter{0};
    // Appended piece by piece: GCC 12 warns (-Wrestrict) on the chain of temporaries.
    std::string name = "m";
    name += std::to_string(::getpid());
    name += '_';
    // With process id 4711 the first call gives "m4711_1" and the second "m4711_2".
    name += std::to_string(++counter);
    return name;
}

std::string PrintersRoot() {
    return QV_TEST_PRINTERS_ROOT;
}
