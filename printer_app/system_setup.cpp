// The PAPPL system of the server: its folders, listeners, drivers, document filters and the
// saved state (printers and their defaults) in the state folder.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app.h"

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

bool SaveState(pappl_system_t* system, void* data) {
    const App& app = *static_cast<const App*>(data);
    return papplSystemSaveState(system, app.StatePath().c_str());
}

}  // namespace

pappl_system_t* CreateSystem(int num_options, cups_option_t* options, void* data) {
    App& app = *static_cast<App*>(data);
    if (!MakeFolders(app.stateDir) || !MakeFolder(app.SpoolDir(), 0700) ||
        !MakeFolder(app.TempDir(), 0700)) {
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

    const pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
                                      PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_NO_TLS;
    pappl_system_t* system = papplSystemCreate(
        soptions, kAppName, port, "_print,_universal", app.SpoolDir().c_str(), logFile.c_str(),
        LogLevel(cupsGetOption("log-level", num_options, options)),
        cupsGetOption("auth-service", num_options, options), false);
    if (system == nullptr) {
        return nullptr;
    }
    if (const char* value = cupsGetOption("admin-group", num_options, options); value != nullptr) {
        papplSystemSetAdminGroup(system, value);
    }
    if (const char* value = cupsGetOption("server-hostname", num_options, options);
        value != nullptr) {
        papplSystemSetHostName(system, value);
    }
    // A server that a sub-command started for itself listens on the local socket only.
    if (app.serving && cupsGetOption("private-server", num_options, options) == nullptr &&
        !papplSystemAddListeners(system, cupsGetOption("listen-hostname", num_options, options))) {
        std::fprintf(stderr, "%s: cannot listen on port %d\n", kAppName, port);
        papplSystemDelete(system);
        return nullptr;
    }

    papplSystemSetJobPasswordCallback(system, kHoldKeyAttribute, CheckHoldKey, &app);
    papplSystemSetPrinterDrivers(system, static_cast<int>(app.drivers.size()), app.drivers.data(),
                                 nullptr, nullptr, DriverCallback, &app);
    papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", RenderDocument, &app);
    papplSystemAddMIMEFilter(system, "application/postscript", "image/pwg-raster", RenderDocument,
                             &app);

    if (app.serving) {
        papplSystemLoadState(system, app.StatePath().c_str());
        papplSystemSetSaveCallback(system, SaveState, &app);
    }
    return system;
}

}  // namespace qvapp
