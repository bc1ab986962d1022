// The printer application's own state: where it keeps its files, the installed models with their
// capabilities, and the driver table that PAPPL shows.
#pragma once

#include <pappl/pappl.h>

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "printer_app/model_caps.h"
#include "spool_common/model_data.h"
#include "spool_common/setting_names.h"

namespace qvapp {

inline constexpr const char* kAppName = "quorvel-printer-app";
// The job attribute that carries the hold key of private printing; IPP's job-password is
// taken as well. Neither is kept among the job's attributes: PAPPL hands the key to the job
// alone (papplJobGetPassword).
inline constexpr const char* kHoldKeyAttribute = qvspool::kHoldKeyIpp.data();
// The user name that logs in with the web password.
inline constexpr const char* kWebAdminUser = "web-admin";
// Why a job that was printing when the server stopped (or died) ended aborted.
inline constexpr const char* kServerStoppedMessage =
    "The server stopped while this job was printing.";

struct App;

struct Model {
    App* app = nullptr;
    qvspool::ModelData data;
    ModelCaps caps;
    std::string driverName;   // "quorvel_<model>"
    std::string description;  // "Quorvel <model>"
    std::string deviceId;     // IEEE 1284 device ID
};

struct App {
    std::string printersRoot;
    std::string stateDir;  // every file the application writes lives below this folder
    bool serving = false;  // the sub-command is "server": listen, load and save the state
    // A job still rendering after this long is stopped (option max-job-time, seconds).
    int maxJobSeconds = 3 * 60 * 60;
    std::deque<Model> models;
    std::vector<pappl_pr_driver_t> drivers;
    std::string authService;       // PAM service of the administrators' logins
    std::string adminGroup;        // besides root, its members administer the server
    std::string fileDeviceFolder;  // file: devices only below it; empty: none
    int lockFd = -1;               // the lock on the state folder, held while serving
    std::mutex saveLock;           // one writer of the state file at a time

    const Model* FindDriver(std::string_view driverName) const;
    std::string StatePath() const { return stateDir + "/" + kAppName + ".state"; }
    std::string SpoolDir() const { return stateDir + "/spool"; }
    std::string TempDir() const { return stateDir + "/tmp"; }
    std::string LogPath() const { return stateDir + "/" + kAppName + ".log"; }
    std::string OutputDir() const { return stateDir + "/output"; }
    // The local socket of the sub-commands (main.cpp points PAPPL's folders for it here).
    std::string SocketPath() const;
};

// A job that was printing when the server died.
struct InterruptedJob {
    int printerId = 0;
    int jobId = 0;
};

// PAPPL callbacks; their data is the App.
pappl_system_t* CreateSystem(int num_options, cups_option_t* options, void* data);
bool DriverCallback(pappl_system_t* system, const char* driver_name, const char* device_uri,
                    const char* device_id, pappl_pr_driver_data_t* driver_data,
                    ipp_t** driver_attrs, void* data);

// Checks a hold key when a job is made: true with the key's digits in password, else false
// with the reason in message (the job is refused).
bool CheckHoldKey(pappl_client_t* client, ipp_attribute_t* attr, char* password, size_t passsize,
                  char* message, size_t msgsize, void* data);

// Raster callbacks of every driver.
bool RasterStartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);
bool RasterStartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned page);
bool RasterWriteLine(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                     unsigned y, const unsigned char* line);
bool RasterEndPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                   unsigned page);
bool RasterEndJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device);

// "delete -d PRINTER" against a running server, done here rather than by PAPPL 1.3 (see
// delete_command.cpp); false when it is not that and PAPPL should run the sub-command. status is
// the exit status.
bool DeletePrinterCommand(const App& app, const std::vector<char*>& args, int* status);

// Administration over IPP and the web needs a login: root or a member of the admin group
// through PAM, or the web password.
void SetUpAdminAuth(pappl_system_t* system, App& app);
// Sets the web password from the first line of a file; false (with a message) when it cannot.
bool SetWebPasswordFromFile(pappl_system_t* system, const std::string& path);

// True unless the device is a file: one outside the allowed folder.
bool FileDeviceAllowed(const std::string& allowedFolder, const char* deviceUri);

// One server per state folder; false (with a message) when another one holds it.
bool LockStateFolder(App& app);

// Start-up after a crash (recovery.cpp): before the state is loaded, jobs that were printing
// become aborted ones in the state file; after it, they get their reason, files that no waiting
// job needs go, and, once the server runs, the queues start.
bool RecoverStateFile(const App& app, std::vector<InterruptedJob>& interrupted);
void RemoveStaleJobFolders(const App& app);
void FinishRecovery(pappl_system_t* system, const App& app,
                    const std::vector<InterruptedJob>& interrupted);
void StartQueuedJobs(pappl_system_t* system);

// The document filter for PDF and PostScript: Ghostscript renders the pages.
bool RenderDocument(pappl_job_t* job, pappl_device_t* device, void* data);

}  // namespace qvapp
