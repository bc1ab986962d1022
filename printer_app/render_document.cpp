// PDF and PostScript: Ghostscript renders the pages at the raster size of the job's paper, and
// each page goes through the job's raster feed to rasterfilter.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "printer_app/app.h"
#include "printer_app/page_copies.h"
#include "printer_app/print_job.h"
#include "spool_common/stream_reader.h"

extern char** environ;

namespace qvapp {
namespace {

using qvspool::StreamReader;

enum class Header { Page, End, Bad };

// "P6 <width> <height> 255" with comments, then one white-space byte.
Header ReadPpmHeader(StreamReader& in, unsigned& width, unsigned& height) {
    const int first = in.Byte();
    if (first < 0) {
        return Header::End;
    }
    if (first != 'P' || in.Byte() != '6') {
        return Header::Bad;
    }
    unsigned numbers[3] = {0, 0, 0};
    int c = in.Byte();
    for (unsigned& number : numbers) {
        while (c == '#' || std::isspace(c)) {
            if (c == '#') {
                while (c >= 0 && c != '\n') {
                    c = in.Byte();
                }
            }
            c = in.Byte();
        }
        if (!std::isdigit(c)) {
            return Header::Bad;
        }
        while (std::isdigit(c)) {
            number = number * 10 + static_cast<unsigned>(c - '0');
            if (number > 1000000) {
                return Header::Bad;
            }
            c = in.Byte();
        }
    }
    if (!std::isspace(c) || numbers[2] != 255 || numbers[0] == 0 || numbers[1] == 0) {
        return Header::Bad;
    }
    width = numbers[0];
    height = numbers[1];
    return Header::Page;
}

// Ghostscript's first messages on one line, runs of blanks made one.
std::string GhostscriptMessages(const std::string& path) {
    std::ifstream file(path);
    std::string word, text;
    for (int n = 0; n < 24 && file >> word; ++n) {
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

bool Abort(pappl_job_t* job, const std::string& reason, pappl_jreason_t why) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", reason.c_str());
    papplJobSetMessage(job, "%s", reason.c_str());
    papplJobSetReasons(job, why, PAPPL_JREASON_NONE);
    return false;
}

}  // namespace

bool RenderDocument(pappl_job_t* job, pappl_device_t* device, void* data) {
    (void)data;
    // A job cancelled just before it started has lost its document, and PAPPL 1.3 runs it all
    // the same: it ends cancelled, as asked.
    const char* filename = papplJobGetFilename(job);
    if (filename == nullptr) {
        papplJobCancel(job);
        return true;
    }
    pappl_pr_options_t* options = papplJobCreatePrintOptions(job, 0, true);
    if (options == nullptr) {
        return Abort(job, "Out of memory.", PAPPL_JREASON_ERRORS_DETECTED);
    }
    std::string error;
    std::unique_ptr<PrintJob> print =
        PrintJob::Start(job, *options, device, PrintJob::Copies::ByPolicy, error);
    // page-ranges, when the job gives one: Ghostscript renders only those pages.
    std::vector<std::string> range;
    if (options->first_page > 1 || options->last_page < static_cast<unsigned>(INT_MAX)) {
        range.push_back("-dFirstPage=" + std::to_string(options->first_page));
        range.push_back("-dLastPage=" + std::to_string(options->last_page));
    }
    papplJobDeletePrintOptions(options);
    if (!print) {
        return Abort(job, error, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
    }

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return Abort(job, std::string("Cannot make a pipe: ") + std::strerror(errno),
                     PAPPL_JREASON_ERRORS_DETECTED);
    }
    const std::string messagesPath = print->folder() + "/ghostscript.log";
    const std::string size =
        "-g" + std::to_string(print->paperWidth()) + "x" + std::to_string(print->paperHeight());
    const std::string input = filename;
    std::vector<const char*> argv = {"gs",
                                     "-q",
                                     "-dSAFER",
                                     "-dBATCH",
                                     "-dNOPAUSE",
                                     "-sstdout=%stderr",
                                     "-sDEVICE=ppmraw",
                                     "-r300",
                                     size.c_str(),
                                     "-dFIXEDMEDIA",
                                     "-dFitPage",
                                     "-sOutputFile=-"};
    for (const std::string& arg : range) {
        argv.push_back(arg.c_str());
    }
    argv.insert(argv.end(), {"-f", input.c_str(), nullptr});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, messagesPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The server's sockets and the printer's device stay with the server.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t gs = 0;
    const int spawned =
        posix_spawnp(&gs, "gs", &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        return Abort(job, std::string("Ghostscript cannot be started: ") + std::strerror(spawned),
                     PAPPL_JREASON_ERRORS_DETECTED);
    }
    print->Watch(gs);

    StreamReader in(fds[0]);
    std::string failure;
    int pages = 0;
    std::vector<std::uint8_t> spare;
    if (print->sendAgain()) {
        pages = SendCopies(*print, fds[0], failure);
    }
    // Otherwise the pages go straight through, the filter printing any copies.
    while (!print->sendAgain()) {
        unsigned width = 0, height = 0;
        const Header header = ReadPpmHeader(in, width, height);
        if (header == Header::End || print->stopped()) {
            break;
        }
        if (header == Header::Bad) {
            failure = "Ghostscript's pages could not be read.";
            break;
        }
        if (width > print->paperWidth()) {
            failure =
                "Ghostscript's page " + std::to_string(pages + 1) + " is wider than the paper.";
            break;
        }
        if (print->BeginPage(width, height, qvspool::PagePixels::Rgb8, failure) != 0) {
            break;
        }
        const std::size_t lineBytes = static_cast<std::size_t>(width) * 3;
        unsigned y = 0;
        for (; y < height; ++y) {
            const std::span<const std::uint8_t> line = in.Take(lineBytes, spare);
            if (line.empty() || print->WriteLine(line, failure) != 0 ||
                ((y & 63) == 0 && print->stopped())) {
                break;
            }
        }
        if (print->stopped() || !failure.empty()) {
            break;
        }
        if (y < height) {
            failure = "Ghostscript ended in the middle of a page.";
            break;
        }
        if (print->EndPage(print->filterCopies(), failure) != 0) {
            break;
        }
        ++pages;
    }
    close(fds[0]);
    if (!failure.empty() || print->stopped()) {
        kill(gs, SIGTERM);
    }
    print->Unwatch(gs);
    int status = 0;
    while (waitpid(gs, &status, 0) < 0 && errno == EINTR) {
    }

    if (print->canceled()) {
        print->Cancel();
        return true;
    }
    if (print->stoppedBySystem()) {
        print->Cancel();
        return Abort(job, print->StopReason(), PAPPL_JREASON_ABORTED_BY_SYSTEM);
    }
    const bool rendered = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (failure.empty() && (!rendered || pages == 0)) {
        const std::string messages = GhostscriptMessages(messagesPath);
        failure = "The document could not be read" +
                  (messages.empty() ? std::string(".") : ": " + messages);
        print->Cancel();
        return Abort(job, failure, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
    }
    if (!failure.empty()) {
        print->Cancel();
        return Abort(job, failure, PAPPL_JREASON_ERRORS_DETECTED);
    }
    if (print->Finish(error) != 0) {
        return Abort(job, error, PAPPL_JREASON_ERRORS_DETECTED);
    }
    return true;
}

}  // namespace qvapp
