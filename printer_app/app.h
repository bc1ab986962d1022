// The printer application's own state: where it keeps its files, the installed models with their
// capabilities, and the driver table that PAPPL shows.
#pragma once

#include <pappl/pappl.h>

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model_caps.h"
#include "model_data.h"

namespace qvapp {

inline constexpr const char* kAppName = "quorvel-printer-app";
// The job attribute that carries the hold key of private printing.
inline constexpr const char* kHoldKeyAttribute = "quorvel-hold-key";
// Collated or uncollated copies: the job attribute and its collated value.
inline constexpr const char* kCopiesAttribute = "multiple-document-handling";
inline constexpr const char* kCollatedCopies = "separate-documents-collated-copies";
inline constexpr const char* kUncollatedCopies = "separate-documents-uncollated-copies";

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
    std::deque<Model> models;
    std::vector<pappl_pr_driver_t> drivers;
    // qvspool's readers work on the one settings record of the process.
    std::mutex settingsLock;

    const Model* FindDriver(std::string_view driverName) const;
    std::string StatePath() const { return stateDir + "/" + kAppName + ".state"; }
    std::string SpoolDir() const { return stateDir + "/spool"; }
    std::string TempDir() const { return stateDir + "/tmp"; }
    std::string LogPath() const { return stateDir + "/" + kAppName + ".log"; }
};

// PAPPL callbacks; their data is the App.
pappl_system_t* CreateSystem(int num_options, cups_option_t* options, void* data);
bool DriverCallback(pappl_system_t* system, const char* driver_name, const char* device_uri,
                    const char* device_id, pappl_pr_driver_data_t* driver_data,
                    ipp_t** driver_attrs, void* data);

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

// The document filter for PDF and PostScript: Ghostscript renders the pages.
bool RenderDocument(pappl_job_t* job, pappl_device_t* device, void* data);

}  // namespace qvapp
