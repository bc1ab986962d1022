// Start-up after a crash: PAPPL 1.3 reloads a job that was printing as "processing" and never
// touches it again (it also keeps every SIGTERM waiting for it), and it starts pending jobs only
// when a new one arrives. Here the jobs that were printing end as aborted with a reason, their
// files and the job folders of the dead filters go, and the queues start.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "printer_app/app.h"

namespace qvapp {
namespace {

std::string Quote(const char* value) {
    std::string quoted = "\"";
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c == '\\' || *c == '"') {
            quoted += '\\';
        }
        quoted += *c;
    }
    return quoted + "\"";
}

int IntegerOption(const char* name, int count, cups_option_t* options) {
    const char* value = cupsGetOption(name, count, options);
    return value != nullptr ? std::atoi(value) : 0;
}

// A "Job ..." line of the state file with a printing job turned into an aborted one; the line
// as it was for any other job.
std::string AbortIfPrinting(const std::string& line, int printerId,
                            std::vector<InterruptedJob>& interrupted) {
    cups_option_t* options = nullptr;
    int count = cupsParseOptions(line.c_str() + 4, 0, &options);
    if (IntegerOption("state", count, options) != IPP_JSTATE_PROCESSING) {
        cupsFreeOptions(count, options);
        return line;
    }
    if (const char* file = cupsGetOption("filename", count, options); file != nullptr) {
        unlink(file);
    }
    count = cupsRemoveOption("filename", count, &options);
    const int reasons = IntegerOption("state_reasons", count, options) |
                        static_cast<int>(PAPPL_JREASON_ABORTED_BY_SYSTEM);
    count = cupsAddIntegerOption("state", IPP_JSTATE_ABORTED, count, &options);
    count = cupsAddIntegerOption("state_reasons", reasons, count, &options);
    count = cupsAddOption("completed", std::to_string(std::time(nullptr)).c_str(), count, &options);
    interrupted.push_back({printerId, IntegerOption("id", count, options)});
    std::string out = "Job";
    for (int i = 0; i < count; ++i) {
        out += std::string(" ") + options[i].name + "=" + Quote(options[i].value);
    }
    cupsFreeOptions(count, options);
    return out;
}

struct ActiveFiles {
    std::set<std::string> prefixes;  // "p00001j000000007-": PAPPL's names of a job's files
    std::set<std::string> documents;
};

void CollectJob(pappl_job_t* job, void* data) {
    auto& files = *static_cast<ActiveFiles*>(data);
    char prefix[64];
    std::snprintf(prefix, sizeof(prefix), "p%05dj%09d-", papplPrinterGetID(papplJobGetPrinter(job)),
                  papplJobGetID(job));
    files.prefixes.insert(prefix);
    if (const char* document = papplJobGetFilename(job); document != nullptr) {
        files.documents.insert(document);
    }
}

void CollectPrinter(pappl_printer_t* printer, void* data) {
    papplPrinterIterateActiveJobs(printer, CollectJob, data, 1, 0);
}

void StartPrinter(pappl_printer_t* printer, void*) {
    if (papplPrinterGetState(printer) != IPP_PSTATE_STOPPED &&
        papplPrinterGetNumberOfActiveJobs(printer) > 0) {
        papplPrinterResume(printer);
    }
}

}  // namespace

bool RecoverStateFile(const App& app, std::vector<InterruptedJob>& interrupted) {
    std::ifstream in(app.StatePath());
    if (!in) {
        return true;
    }
    std::ostringstream out;
    std::string line;
    int printerId = 0;
    bool changed = false;
    while (std::getline(in, line)) {
        if (line.starts_with("<Printer ")) {
            cups_option_t* options = nullptr;
            const int count = cupsParseOptions(line.c_str() + 9, 0, &options);
            printerId = IntegerOption("id", count, options);
            cupsFreeOptions(count, options);
        } else if (line.starts_with("Job ")) {
            const std::string recovered = AbortIfPrinting(line, printerId, interrupted);
            changed = changed || recovered != line;
            line = recovered;
        }
        out << line << '\n';
    }
    in.close();
    if (!changed) {
        return true;
    }
    const std::string temp = app.StatePath() + ".new";
    {
        std::ofstream file(temp, std::ios::trunc);
        file << out.str();
        if (!file.flush()) {
            std::fprintf(stderr, "%s: cannot write %s\n", kAppName, temp.c_str());
            return false;
        }
    }
    chmod(temp.c_str(), 0600);
    return std::rename(temp.c_str(), app.StatePath().c_str()) == 0;
}

void RemoveStaleJobFolders(const App& app) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(app.TempDir(), error)) {
        if (entry.path().filename().string().starts_with("qvjob-")) {
            std::filesystem::remove_all(entry.path(), error);
        }
    }
}

void FinishRecovery(pappl_system_t* system, const App& app,
                    const std::vector<InterruptedJob>& interrupted) {
    for (const InterruptedJob& left : interrupted) {
        pappl_printer_t* printer = papplSystemFindPrinter(system, nullptr, left.printerId, nullptr);
        pappl_job_t* job = printer != nullptr ? papplPrinterFindJob(printer, left.jobId) : nullptr;
        if (job != nullptr) {
            papplJobSetMessage(job, "%s", kServerStoppedMessage);
            papplLog(system, PAPPL_LOGLEVEL_WARN, "Job %d of printer %d aborted: %s", left.jobId,
                     left.printerId, kServerStoppedMessage);
        }
    }
    // Every spool file that no waiting job needs is left from a job that ended with the crash.
    ActiveFiles files;
    papplSystemIteratePrinters(system, CollectPrinter, &files);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(app.SpoolDir(), error)) {
        const std::string name = entry.path().filename().string();
        bool needed = files.documents.count(entry.path().string()) > 0;
        for (const std::string& prefix : files.prefixes) {
            needed = needed || name.starts_with(prefix);
        }
        if (!needed && entry.is_regular_file(error)) {
            std::filesystem::remove(entry.path(), error);
        }
    }
}

void StartQueuedJobs(pappl_system_t* system) {
    papplSystemIteratePrinters(system, StartPrinter, nullptr);
}

}  // namespace qvapp
