// The PAPPL system of the server: its folders, listeners, drivers, document filters and the
// saved state (printers and their defaults) in the state folder. What it shares is safe by
// default: it listens on loopback only, administration needs a login, and every file it writes
// is its user's alone.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "printer_app/app.h"
#include "printer_app/vendor_attributes.h"

namespace qvapp {
namespace {

bool MakeFolder(const std::string& path, mode_t mode) {
    if (mkdir(path.c_str(), mode) == 0 || errno == EEXIST) {
        return true;
    }
    std::fprintf(stderr, "%s: cannot create %s: %s\n", kAppName, path.c_str(),
                 std::strerror(errno));
    return false;
}

// mkdir -p for the state folder itself.
bool MakeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (mkdir(path.substr(0, slash).c_str(), 0755) != 0 && errno != EEXIST) {
            break;
        }
    }
    return MakeFolder(path, 0755);
}

pappl_loglevel_t LogLevel(const char* value) {
    struct Level {
        const char* name;
        pappl_loglevel_t level;
    };
    static constexpr Level kLevels[] = {
        {"fatal", PAPPL_LOGLEVEL_FATAL}, {"error", PAPPL_LOGLEVEL_ERROR},
        {"warn", PAPPL_LOGLEVEL_WARN},   {"info", PAPPL_LOGLEVEL_INFO},
        {"debug", PAPPL_LOGLEVEL_DEBUG},
    };
    for (const Level& level : kLevels) {
        if (value != nullptr && std::strcmp(value, level.name) == 0) {
            return level.level;
        }
    }
    return PAPPL_LOGLEVEL_INFO;
}

// The whole state or the old one, never half of it; jobs' names and owners are in it: 0600.
bool SaveState(pappl_system_t* system, void* data) {
    App& app = *static_cast<App*>(data);
    const std::lock_guard<std::mutex> lock(app.saveLock);
    const std::string temp = app.StatePath() + ".new";
    if (!papplSystemSaveState(system, temp.c_str())) {
        return false;
    }
    chmod(temp.c_str(), 0600);
    return std::rename(temp.c_str(), app.StatePath().c_str()) == 0;
}

// A printer added while the server runs is saved at once, not when the main loop next wakes.
void PrinterCreated(pappl_printer_t* printer, void* data) {
    pappl_system_t* system = papplPrinterGetSystem(printer);
    if (papplSystemIsRunning(system)) {
        SaveState(system, data);
    }
}

// Once the server runs: its local socket (libcups makes it srwxrwxrwx) is the user's alone, and
// the jobs that waited through a restart start.
bool ServerStarted(pappl_system_t* system, void* data) {
    const App& app = *static_cast<const App*>(data);
    chmod(app.SocketPath().c_str(), 0600);
    StartQueuedJobs(system);
    return false;
}

const char* Option(const char* name, const char* fallback, int num_options,
                   cups_option_t* options) {
    const char* value = cupsGetOption(name, num_options, options);
    return value != nullptr ? value : fallback;
}

// The state folder of a server: the user's alone, locked, cleaned after a crash.
bool PrepareStateFolder(App& app, std::vector<InterruptedJob>& interrupted) {
    umask(077);
    if (chmod(app.stateDir.c_str(), 0700) != 0) {
        std::fprintf(stderr, "%s: cannot protect %s: %s\n", kAppName, app.stateDir.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (!LockStateFolder(app)) {
        return false;
    }
    chmod(app.StatePath().c_str(), 0600);
    RemoveStaleJobFolders(app);
    return RecoverStateFile(app, interrupted);
}

}  // namespace

pappl_system_t* CreateSystem(int num_options, cups_option_t* options, void* data) {
    App& app = *static_cast<App*>(data);
    if (!MakeFolders(app.stateDir) || !MakeFolder(app.SpoolDir(), 0700) ||
        !MakeFolder(app.TempDir(), 0700)) {
        return nullptr;
    }
    std::vector<InterruptedJob> interrupted;
    if (app.serving && !PrepareStateFolder(app, interrupted)) {
        return nullptr;
    }
    // A filter that ends early must not take the server with it.
    std::signal(SIGPIPE, SIG_IGN);

    int port = 8000 + static_cast<int>(getuid() % 1000);
    if (const char* value = cupsGetOption("server-port", num_options, options); value != nullptr) {
        char* end = nullptr;
        const long number = std::strtol(value, &end, 10);
        if (*value == '\0' || *end != '\0' || number < 1 || number > 65535) {
            std::fprintf(stderr, "%s: bad server-port '%s'\n", kAppName, value);
            return nullptr;
        }
        port = static_cast<int>(number);
    }
    if (const char* value = cupsGetOption("max-job-time", num_options, options); value != nullptr) {
        char* end = nullptr;
        const long seconds = std::strtol(value, &end, 10);
        if (*value == '\0' || *end != '\0' || seconds < 1 || seconds > 7 * 24 * 60 * 60) {
            std::fprintf(stderr, "%s: bad max-job-time '%s' (seconds)\n", kAppName, value);
            return nullptr;
        }
        app.maxJobSeconds = static_cast<int>(seconds);
    }
    std::string logFile = app.LogPath();
    if (const char* value = cupsGetOption("log-file", num_options, options); value != nullptr) {
        logFile = value;
    }

    app.authService = Option("auth-service", kAppName, num_options, options);
    app.adminGroup = Option("admin-group", "lpadmin", num_options, options);
    app.fileDeviceFolder =
        Option("file-device-folder", app.OutputDir().c_str(), num_options, options);
    if (app.serving && app.fileDeviceFolder == app.OutputDir() &&
        !MakeFolder(app.OutputDir(), 0700)) {
        return nullptr;
    }
    // Every address only when asked for ("*"); else the machine itself.
    const char* listen = Option("listen-hostname", "localhost", num_options, options);
    if (std::strcmp(listen, "*") == 0) {
        listen = nullptr;
    }

    const pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
                                      PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_WEB_SECURITY |
                                      PAPPL_SOPTIONS_NO_TLS;
    // The login is checked by SetUpAdminAuth, not by PAPPL's own PAM service.
    pappl_system_t* system = papplSystemCreate(
        soptions, kAppName, port, "_print,_universal", app.SpoolDir().c_str(), logFile.c_str(),
        LogLevel(cupsGetOption("log-level", num_options, options)), nullptr, false);
    if (system == nullptr) {
        return nullptr;
    }
    SetUpAdminAuth(system, app);
    papplSystemSetAdminGroup(system, app.adminGroup.c_str());
    if (const char* value = cupsGetOption("server-hostname", num_options, options);
        value != nullptr) {
        papplSystemSetHostName(system, value);
    }
    // A server that a sub-command started for itself listens on the local socket only.
    if (app.serving && cupsGetOption("private-server", num_options, options) == nullptr &&
        !papplSystemAddListeners(system, listen)) {
        std::fprintf(stderr, "%s: cannot listen on %s port %d\n", kAppName,
                     listen != nullptr ? listen : "every address", port);
        papplSystemDelete(system);
        return nullptr;
    }

    papplSystemSetJobPasswordCallback(system, kHoldKeyAttribute, CheckHoldKey, &app);
    papplSystemSetPrinterDrivers(system, static_cast<int>(app.drivers.size()), app.drivers.data(),
                                 nullptr, PrinterCreated, DriverCallback, &app);
    AddVendorLabels(system, app);
    papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", RenderDocument, &app);
    papplSystemAddMIMEFilter(system, "application/postscript", "image/pwg-raster", RenderDocument,
                             &app);

    if (app.serving) {
        papplSystemLoadState(system, app.StatePath().c_str());
        FinishRecovery(system, app, interrupted);
        if (const char* file = cupsGetOption("admin-password-file", num_options, options);
            file != nullptr && !SetWebPasswordFromFile(system, file)) {
            papplSystemDelete(system);
            return nullptr;
        }
        papplSystemSetSaveCallback(system, SaveState, &app);
        papplSystemAddTimerCallback(system, std::time(nullptr), 0, ServerStarted, &app);
    }
    return system;
}

}  // namespace qvapp
