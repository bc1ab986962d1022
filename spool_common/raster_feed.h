// Pages from a spooler to rasterfilter, line by line: the filter runs as a child with the job's
// settings file, a private temporary folder and the job's title, owner and hold password; each
// page reaches it as one PPM page at exactly the raster size of the job's paper.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace qvspool {

enum class PagePixels { Grey8, Rgb8 };

struct FeedOptions {
    std::string program;        // rasterfilter
    std::string paperInfoPath;  // -pi
    std::string settingsPath;   // -rc: the job's settings file, usually in the job folder
    std::string title;          // TITLE
    std::string owner;          // OWNER
    std::string password;       // PASSWORD; empty leaves it unset
    int outputFd = -1;          // the printer job goes here; the caller keeps it open
    unsigned pageWidth = 0;     // raster size of the job's paper in the paper information file
    unsigned pageHeight = 0;
};

// Calling order: MakeJobFolder, (write the settings file), Start, then for each page BeginPage,
// WriteLine for each of its lines and EndPage; finally Finish, or Cancel at any point after
// Start. Every call returns 0 or nonzero with a one-line reason in error. Not thread-safe; the
// caller's process is left alone (no signal dispositions are changed). When the caller dies
// while the filter runs, the filter ends the job as cancelled and the job folder is removed; the
// thread that calls Start must be the one that ends the feed.
class RasterFeed {
  public:
    RasterFeed() = default;
    // A filter still running is cancelled; the job folder is removed with all it holds.
    ~RasterFeed();
    RasterFeed(const RasterFeed&) = delete;
    RasterFeed& operator=(const RasterFeed&) = delete;

    // Makes the job's private folder (mode 0700) below TMPDIR, or /tmp when TMPDIR is unset or
    // empty. It becomes the filter's TMPDIR.
    int MakeJobFolder(std::string& error);
    const std::string& jobFolder() const { return folder_; }
    // Where the job's settings file belongs: inside the job folder.
    std::string SettingsPath() const;

    // Starts the filter: argv "-pi <paperInfoPath> -rc <settingsPath>", standard input from this
    // feed, standard output to outputFd, standard error kept for Finish/Cancel.
    int Start(const FeedOptions& options, std::string& error);

    // One page of width x height pixels as the caller has it. Lines wider than the paper's raster
    // are cut at the right, narrower ones padded with white; lines below the paper's raster are
    // dropped; grey is widened to RGB.
    int BeginPage(unsigned width, unsigned height, PagePixels pixels, std::string& error);
    // One line of the page: width pixels of 1 (grey) or 3 (RGB) bytes.
    int WriteLine(std::span<const std::uint8_t> line, std::string& error);
    // How PassLines ended.
    enum class Pass { Done, Ended, Stopped, Failed };
    // Instead of WriteLine, for a page of exactly the paper's raster in RGB: all its line bytes,
    // first held (what the caller has read of them already), then the rest from fd, moved by
    // the kernel from fd to the filter where it can (fd a pipe) without passing through this
    // process. stopped is asked now and then. Ended when fd ends first, Stopped when stopped
    // said so, Failed with the reason in error; the lines that came stay in the page.
    Pass PassLines(std::span<const std::uint8_t> held, int fd, const std::function<bool()>& stopped,
                   std::string& error);
    // Completes the page: lines not written are white.
    int EndPage(std::string& error);
    int pagesDone() const { return pagesDone_; }

    // Closes the filter's input and waits for its end. Returns its exit status, or 128 + the
    // signal that ended it; messages gets what it wrote to standard error.
    int Finish(std::string& messages);
    // Asks the filter to end the job now: SIGTERM (in the middle of a page it writes the padding
    // and the job footer), its input closed (between pages it ends the job normally), and after
    // a bounded wait SIGKILL. Returns like Finish.
    int Cancel(std::string& messages);

    // The running filter, 0 when there is none: for a caller that forwards signals.
    pid_t pid() const { return pid_; }

  private:
    int SendPending(std::string& error);
    int SendAll(const std::uint8_t* data, std::size_t size, std::string& error);
    // Up to size bytes from fd to the filter, counted in moved; ends as PassLines says.
    Pass Move(int fd, std::size_t size, std::size_t& moved, const std::function<bool()>& stopped,
              std::string& error);
    // Room for size more bytes to send, sending what waits first when it would not fit;
    // nullptr when that send failed.
    std::uint8_t* Reserve(std::size_t size, std::string& error);
    // Sends once a chunk's worth waits.
    int Sent(std::string& error);
    int WaitChild(bool bounded);
    void CloseInput();
    void StartKeeper();
    void StopKeeper();
    std::string ReadMessages() const;

    std::string folder_;
    pid_t pid_ = 0;
    int input_ = -1;       // our end of the filter's standard input
    pid_t keeper_ = 0;     // removes the job folder when this process dies before the filter
    int keeperWord_ = -1;  // a byte here tells the keeper that this side ends the job
    bool failed_ = false;
    unsigned paperWidth_ = 0;
    unsigned paperHeight_ = 0;
    bool inPage_ = false;
    unsigned lineWidth_ = 0;
    unsigned lineCount_ = 0;
    unsigned linesIn_ = 0;
    PagePixels pixels_ = PagePixels::Rgb8;
    int pagesDone_ = 0;
    std::unique_ptr<std::uint8_t[]> pending_;  // bytes not yet sent, written in place
    std::size_t pendingSize_ = 0;
    std::size_t pendingCapacity_ = 0;
};

}  // namespace qvspool
