// quorvel-printer-app: the installed models as IPP Everywhere printers, with PAPPL's standard
// sub-commands (server, add, delete, devices, drivers, printers, jobs, submit, cancel, options,
// status, shutdown).
//
// Every file it writes lives in one folder: --state-dir DIR, else QUORVEL_PRINTER_APP_DIR, else
// /var/lib/quorvel-printer-app for root and ~/.local/state/quorvel-printer-app for others. The
// models come from QUORVEL_PRINTERS_ROOT, else the printers root the program was built for.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "printer_app/app.h"
#include "spool_common/spooler_labels.h"

namespace {

std::string DefaultStateDir() {
    if (getuid() == 0) {
        return std::string("/var/lib/") + qvapp::kAppName;
    }
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && *state == '/') {
        return std::string(state) + "/" + qvapp::kAppName;
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "/tmp") + "/.local/state/" + qvapp::kAppName;
}

// Takes "--state-dir DIR" or "--state-dir=DIR" out of the arguments; false on a missing value.
bool TakeStateDir(std::vector<char*>& args, std::string& dir) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--state-dir") {
            if (i + 1 >= args.size()) {
                return false;
            }
            dir = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i),
                       args.begin() + static_cast<long>(i) + 2);
            return true;
        }
        if (arg.starts_with("--state-dir=")) {
            dir = std::string(arg.substr(12));
            args.erase(args.begin() + static_cast<long>(i));
            return true;
        }
    }
    return true;
}

void LoadModels(qvapp::App& app) {
    for (const std::string& name : qvspool::ListModels(app.printersRoot)) {
        qvapp::Model model;
        std::string error;
        if (qvspool::LoadModelData(app.printersRoot, name, model.data, error) != 0 ||
            qvapp::BuildModelCaps(model.data, model.caps, error) != 0) {
            std::fprintf(stderr, "%s: model %s left out: %s\n", qvapp::kAppName, name.c_str(),
                         error.c_str());
            continue;
        }
        model.driverName = "quorvel_" + name;
        model.description = qvspool::ProductName(name);
        model.deviceId = "MFG:Quorvel;MDL:" + name + ";CMD:PJL,PWGRASTER;";
        model.app = &app;
        app.models.push_back(std::move(model));
    }
    for (const qvapp::Model& model : app.models) {
        app.drivers.push_back(
            {model.driverName.c_str(), model.description.c_str(), model.deviceId.c_str(), nullptr});
    }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: PAPPL's sub-commands leave their option lists and the server some of its
// objects to the end of the process; only leaks through our own code count. PAPPL is linked in
// statically: its frames are known by their source files in the build tree.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:/_deps/pappl/src-\nleak:cupsAddOption\n";
}
#endif

int main(int argc, char* argv[]) {
    static qvapp::App app;
    std::vector<char*> args(argv, argv + argc);
    std::string stateDir;
    if (!TakeStateDir(args, stateDir)) {
        std::fprintf(stderr, "%s: --state-dir needs a folder\n", qvapp::kAppName);
        return 1;
    }
    // PAPPL's usage that follows does not know the options taken here.
    if (std::any_of(args.begin() + 1, args.end(),
                    [](const char* arg) { return std::strcmp(arg, "--help") == 0; })) {
        std::printf(
            "Options of every sub-command:\n"
            "  --state-dir DIR  Keep state, log, spool and socket in DIR (default: "
            "$QUORVEL_PRINTER_APP_DIR,\n"
            "                   else /var/lib/%s for root, ~/.local/state/%s for others).\n\n",
            qvapp::kAppName, qvapp::kAppName);
        std::fflush(stdout);
    }
    if (stateDir.empty()) {
        const char* env = std::getenv("QUORVEL_PRINTER_APP_DIR");
        stateDir = env != nullptr && *env != '\0' ? env : DefaultStateDir();
    }
    if (stateDir.front() != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof(cwd)) == nullptr) {
            std::perror(qvapp::kAppName);
            return 1;
        }
        stateDir = std::string(cwd) + "/" + stateDir;
    }
    app.stateDir = stateDir;
    // The server PAPPL starts for a sub-command when none runs uses the same folder.
    setenv("QUORVEL_PRINTER_APP_DIR", app.stateDir.c_str(), 1);
    // Other sub-commands (drivers, for one) build a system too, but only to look at it.
    app.serving = args.size() > 1 && std::strcmp(args[1], "server") == 0;
    const char* root = std::getenv("QUORVEL_PRINTERS_ROOT");
    app.printersRoot = root != nullptr && *root != '\0' ? root : QV_PRINTERS_ROOT;

    // PAPPL puts the local socket of its sub-commands in SNAP_COMMON (root) or in the temporary
    // folder (other users); both point into the state folder, so that nothing lands in /run or
    // /tmp and several instances can run side by side.
    setenv("SNAP_COMMON", app.stateDir.c_str(), 1);
    setenv("TMPDIR", app.TempDir().c_str(), 1);

    LoadModels(app);
    if (args.size() > 1 && std::strcmp(args[1], "delete") == 0) {
        int status = 0;
        if (qvapp::DeletePrinterCommand(app, args, &status)) {
            return status;
        }
    }

    args.push_back(nullptr);
    // PAPPL 1.3's web pages need a footer.
    return papplMainloop(static_cast<int>(args.size()) - 1, args.data(), "1.0",
                         "Quorvel printer application", static_cast<int>(app.drivers.size()),
                         app.drivers.data(), nullptr, qvapp::DriverCallback, nullptr, nullptr,
                         qvapp::CreateSystem, nullptr, &app);
}
