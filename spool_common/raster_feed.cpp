#include "spool_common/raster_feed.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "spool_common/exec_args.h"
#include "spool_common/stream_reader.h"

extern char** environ;

namespace qvspool {

namespace {

constexpr std::size_t kSendChunk = 256 * 1024;
// The most one move of page lines takes before the stop question is asked again.
constexpr std::size_t kMoveChunk = std::size_t{1} << 20;
// The socket holds a few sends, so the filter finds whole chunks waiting and each wake-up of
// either side moves a lot (the kernel may give less).
constexpr int kSocketBuffer = 1 << 20;
constexpr std::uint8_t kWhite = 255;
// How long Cancel waits for the filter to end the job before it is killed.
constexpr int kCancelWaitMs = 10000;
constexpr std::string_view kMessagesName = "messages";
constexpr std::string_view kSettingsName = "job-settings";
constexpr std::size_t kMessagesLimit = 64 * 1024;

std::string Reason(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool Replaced(std::string_view entry) {
    constexpr std::string_view kNames[] = {"TITLE=", "OWNER=", "PASSWORD=", "TMPDIR="};
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](std::string_view name) { return entry.starts_with(name); });
}

int StatusOf(int waitStatus) {
    if (WIFEXITED(waitStatus)) {
        return WEXITSTATUS(waitStatus);
    }
    if (WIFSIGNALED(waitStatus)) {
        return 128 + WTERMSIG(waitStatus);
    }
    return 255;
}

void SleepMs(int ms) {
    timespec pause{0, ms * 1000000L};
    nanosleep(&pause, nullptr);
}

// In a child after fork: the three descriptors become 0, 1 and 2, every other one is closed.
// Only async-signal-safe calls.
void KeepOnly(const int (&sources)[3]) {
    // Move the three above 2 first, so that none is overwritten by another's dup2.
    int moved[3];
    for (int i = 0; i < 3; ++i) {
        moved[i] = fcntl(sources[i], F_DUPFD, 3);
        if (moved[i] < 0) {
            _exit(127);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (dup2(moved[i], i) < 0) {
            _exit(127);
        }
    }
    close_range(3, ~0U, 0);
}

// In the child after fork: only async-signal-safe calls.
[[noreturn]] void RunChild(pid_t parent, int input, int output, int messages, const char* program,
                           char* const* argv, char* const* envp) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGTERM, SIGPIPE, SIGINT, SIGHUP}) {
        signal(sig, SIG_DFL);
    }
    // A spooler that dies ends the job as a cancellation would. The signal comes when the
    // thread that forked ends: the feed is finished by the thread that started it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) {
        _exit(128 + SIGTERM);
    }
    KeepOnly({input, output, messages});
    execve(program, argv, envp);
    constexpr char kFailed[] = "ERROR: cannot run the raster filter\n";
    ssize_t ignored = write(2, kFailed, sizeof kFailed - 1);
    (void)ignored;
    _exit(127);
}

// The job folder's keeper, in its own child after fork: waits for a word from the feed. Without
// one (the spooler died), it asks the filter to end the job, lets the filter's input go and
// removes the job folder once the filter has ended. It holds the filter's input open until then,
// so the filter learns of the end from the signal and not from the end of its input. Only
// async-signal-safe calls.
[[noreturn]] void RunKeeper(int word, int filterInput, int filter, char* const* removeArgv) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
        signal(sig, SIG_IGN);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    KeepOnly({word, filterInput, filter});
    char byte = 0;
    ssize_t got;
    while ((got = read(0, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (got == 1) {
        _exit(0);
    }
    syscall(SYS_pidfd_send_signal, 2, SIGTERM, nullptr, 0);
    close(1);
    pollfd ended{2, POLLIN, 0};
    while (poll(&ended, 1, -1) < 0 && errno == EINTR) {
    }
    char* const noEnv[] = {nullptr};
    execve("/bin/rm", removeArgv, noEnv);
    _exit(127);
}

// The filter's input made non-blocking for the span of a move: a splice that blocks on a full
// socket does so holding the page pipe's lock, and the renderer cannot write the next lines until
// the filter has read. Non-blocking, the wait for room happens outside the lock.
class NonBlocking {
  public:
    explicit NonBlocking(int fd) : fd_(fd), flags_(fcntl(fd, F_GETFL)) {
        if (flags_ >= 0) {
            (void)fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
        }
    }
    ~NonBlocking() { Restore(); }
    NonBlocking(const NonBlocking&) = delete;
    NonBlocking& operator=(const NonBlocking&) = delete;
    void Restore() {
        if (flags_ >= 0) {
            (void)fcntl(fd_, F_SETFL, flags_);
            flags_ = -1;
        }
    }

  private:
    int fd_;
    int flags_;
};

// Bounded, so that the stop question is asked while the filter does not read.
constexpr int kRoomWaitMs = 100;

void WaitForRoom(int fd) {
    pollfd room{fd, POLLOUT, 0};
    while (poll(&room, 1, kRoomWaitMs) < 0 && errno == EINTR) {
    }
}

}  // namespace

RasterFeed::~RasterFeed() {
    if (pid_ != 0) {
        std::string ignored;
        Cancel(ignored);
    }
    StopKeeper();
    CloseInput();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

int RasterFeed::MakeJobFolder(std::string& error) {
    if (!folder_.empty()) {
        error = "the job folder exists already";
        return 1;
    }
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qvjob-XXXXXX";
    // mkdtemp makes the folder with mode 0700.
    if (mkdtemp(pattern.data()) == nullptr) {
        error = Reason("cannot create a job folder " + pattern);
        return 1;
    }
    folder_ = pattern;
    return 0;
}

std::string RasterFeed::SettingsPath() const {
    return folder_ + "/" + std::string(kSettingsName);
}

int RasterFeed::Start(const FeedOptions& options, std::string& error) {
    if (pid_ != 0 || failed_) {
        error = "the raster filter was started already";
        return 1;
    }
    if (folder_.empty()) {
        error = "no job folder";
        return 1;
    }
    if (options.pageWidth == 0 || options.pageHeight == 0) {
        error = "the paper has no raster size";
        return 1;
    }
    if (options.outputFd < 0) {
        error = "no output for the job";
        return 1;
    }
    if (access(options.program.c_str(), X_OK) != 0) {
        error = Reason("cannot run " + options.program);
        return 1;
    }

    std::string messagesPath = folder_ + "/" + std::string(kMessagesName);
    int messages = open(messagesPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (messages < 0) {
        error = Reason("cannot create " + messagesPath);
        return 1;
    }
    // A socket, not a pipe: sends to a filter that has ended fail with EPIPE instead of raising
    // SIGPIPE in the caller's process.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        error = Reason("cannot make the filter's input");
        close(messages);
        return 1;
    }
    shutdown(pair[0], SHUT_WR);
    shutdown(pair[1], SHUT_RD);
    (void)setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &kSocketBuffer, sizeof kSocketBuffer);

    std::vector<std::string> args = {options.program, "-pi", options.paperInfoPath, "-rc",
                                     options.settingsPath};
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!Replaced(*entry)) {
            env.emplace_back(*entry);
        }
    }
    env.push_back("TITLE=" + options.title);
    env.push_back("OWNER=" + options.owner);
    if (!options.password.empty()) {
        env.push_back("PASSWORD=" + options.password);
    }
    env.push_back("TMPDIR=" + folder_);
    std::vector<char*> argv = NullTerminated(args);
    std::vector<char*> envp = NullTerminated(env);

    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        error = Reason("cannot start the raster filter");
        close(pair[0]);
        close(pair[1]);
        close(messages);
        return 1;
    }
    if (pid == 0) {
        RunChild(parent, pair[0], options.outputFd, messages, options.program.c_str(), argv.data(),
                 envp.data());
    }
    close(pair[0]);
    close(messages);
    pid_ = pid;
    input_ = pair[1];
    StartKeeper();
    paperWidth_ = options.pageWidth;
    paperHeight_ = options.pageHeight;
    return 0;
}

void RasterFeed::StartKeeper() {
    // Without a keeper the job still ends (the filter's parent-death signal), only the folder
    // stays behind.
    const int filter = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (filter < 0) {
        return;
    }
    int word[2];
    if (pipe2(word, O_CLOEXEC) != 0) {
        close(filter);
        return;
    }
    std::string rm = "rm", flags = "-rf", end = "--", folder = folder_;
    char* removeArgv[] = {rm.data(), flags.data(), end.data(), folder.data(), nullptr};
    const pid_t keeper = fork();
    if (keeper == 0) {
        RunKeeper(word[0], input_, filter, removeArgv);
    }
    close(word[0]);
    close(filter);
    if (keeper < 0) {
        close(word[1]);
        return;
    }
    keeper_ = keeper;
    keeperWord_ = word[1];
}

void RasterFeed::StopKeeper() {
    if (keeper_ == 0) {
        return;
    }
    const char byte = 1;
    while (write(keeperWord_, &byte, 1) < 0 && errno == EINTR) {
    }
    close(keeperWord_);
    keeperWord_ = -1;
    while (waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
    }
    keeper_ = 0;
}

int RasterFeed::SendAll(const std::uint8_t* data, std::size_t size, std::string& error) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t sent = send(input_, data + done, size - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            error = errno == EPIPE ? std::string("the raster filter stopped reading")
                                   : Reason("cannot send to the raster filter");
            failed_ = true;
            return 1;
        }
        done += static_cast<std::size_t>(sent);
    }
    return 0;
}

int RasterFeed::SendPending(std::string& error) {
    const int status = SendAll(pending_.get(), pendingSize_, error);
    pendingSize_ = 0;
    return status;
}

std::uint8_t* RasterFeed::Reserve(std::size_t size, std::string& error) {
    if (pendingSize_ + size > pendingCapacity_) {
        if (SendPending(error) != 0) {
            return nullptr;
        }
        // Room for a chunk and one more piece: Sent leaves less than a chunk waiting.
        if (kSendChunk + size > pendingCapacity_) {
            pending_ = std::make_unique_for_overwrite<std::uint8_t[]>(kSendChunk + size);
            pendingCapacity_ = kSendChunk + size;
        }
    }
    std::uint8_t* at = pending_.get() + pendingSize_;
    pendingSize_ += size;
    return at;
}

int RasterFeed::Sent(std::string& error) {
    return pendingSize_ >= kSendChunk ? SendPending(error) : 0;
}

int RasterFeed::BeginPage(unsigned width, unsigned height, PagePixels pixels, std::string& error) {
    if (pid_ == 0 || input_ < 0 || failed_) {
        error = failed_ ? "the raster filter stopped reading" : "the raster filter is not running";
        return 1;
    }
    if (inPage_) {
        error = "a page is open already";
        return 1;
    }
    std::string header =
        "P6\n" + std::to_string(paperWidth_) + " " + std::to_string(paperHeight_) + "\n255\n";
    inPage_ = true;
    lineWidth_ = width;
    lineCount_ = height;
    linesIn_ = 0;
    pixels_ = pixels;
    std::uint8_t* at = Reserve(header.size(), error);
    if (at == nullptr) {
        return 1;
    }
    std::memcpy(at, header.data(), header.size());
    return Sent(error);
}

int RasterFeed::WriteLine(std::span<const std::uint8_t> line, std::string& error) {
    if (!inPage_ || failed_) {
        error = failed_ ? "the raster filter stopped reading" : "no page is open";
        return 1;
    }
    const unsigned bytesPerPixel = pixels_ == PagePixels::Grey8 ? 1 : 3;
    if (line.size() != static_cast<std::size_t>(lineWidth_) * bytesPerPixel) {
        error = "line of " + std::to_string(line.size()) + " bytes, expected " +
                std::to_string(static_cast<std::size_t>(lineWidth_) * bytesPerPixel);
        return 1;
    }
    if (linesIn_ >= lineCount_) {
        error = "more lines than the page has";
        return 1;
    }
    ++linesIn_;
    if (linesIn_ > paperHeight_) {
        return 0;
    }
    // The line goes straight into the bytes to send: the pixels, then white to the paper's width.
    const std::size_t paperBytes = static_cast<std::size_t>(paperWidth_) * 3;
    std::uint8_t* at = Reserve(paperBytes, error);
    if (at == nullptr) {
        return 1;
    }
    const std::size_t pixels = std::min(lineWidth_, paperWidth_);
    if (pixels_ == PagePixels::Rgb8) {
        std::memcpy(at, line.data(), pixels * 3);
    } else {
        for (std::size_t x = 0; x < pixels; ++x) {
            std::fill_n(at + x * 3, 3, line[x]);
        }
    }
    std::fill(at + pixels * 3, at + paperBytes, kWhite);
    return Sent(error);
}

RasterFeed::Pass RasterFeed::PassLines(std::span<const std::uint8_t> held, int fd,
                                       const std::function<bool()>& stopped, std::string& error) {
    if (!inPage_ || failed_) {
        error = failed_ ? "the raster filter stopped reading" : "no page is open";
        return Pass::Failed;
    }
    if (pixels_ != PagePixels::Rgb8 || lineWidth_ != paperWidth_ || lineCount_ != paperHeight_ ||
        linesIn_ != 0) {
        error = "the page is not the paper's raster";
        return Pass::Failed;
    }
    const std::size_t lineBytes = static_cast<std::size_t>(paperWidth_) * 3;
    const std::size_t total = lineBytes * paperHeight_;
    held = held.first(std::min(held.size(), total));
    if (SendPending(error) != 0 || SendAll(held.data(), held.size(), error) != 0) {
        return Pass::Failed;
    }
    std::size_t moved = held.size();
    const Pass result = Move(fd, total - moved, moved, stopped, error);
    // A page cut short keeps whole lines: the last one is completed in white.
    const std::size_t part = moved % lineBytes;
    if (part != 0 && !failed_) {
        std::vector<std::uint8_t> white(lineBytes - part, kWhite);
        if (SendAll(white.data(), white.size(), error) != 0) {
            return Pass::Failed;
        }
        moved += white.size();
    }
    linesIn_ = static_cast<unsigned>(moved / lineBytes);
    return result;
}

RasterFeed::Pass RasterFeed::Move(int fd, std::size_t size, std::size_t& moved,
                                  const std::function<bool()>& stopped, std::string& error) {
    // A move to a filter that has ended raises SIGPIPE in this thread: it is held back here and
    // taken before the thread's mask is restored.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    std::vector<std::uint8_t> copy;  // only where the kernel cannot move (fd no pipe)
    NonBlocking socket(input_);
    Pass result = Pass::Done;
    while (size > 0) {
        if (stopped()) {
            result = Pass::Stopped;
            break;
        }
        const std::size_t want = std::min(size, kMoveChunk);
        ssize_t n = 0;
        if (copy.empty()) {
            n = splice(fd, nullptr, input_, nullptr, want, SPLICE_F_MOVE | SPLICE_F_MORE);
            if (n < 0 && errno == EAGAIN) {
                WaitForRoom(input_);
                continue;
            }
            if (n < 0 && errno == EINVAL) {
                socket.Restore();
                copy.resize(kMoveChunk);
                continue;
            }
        } else {
            n = read(fd, copy.data(), want);
            if (n > 0 && SendAll(copy.data(), static_cast<std::size_t>(n), error) != 0) {
                result = Pass::Failed;
                break;
            }
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = errno == EPIPE || errno == ECONNRESET
                        ? std::string("the raster filter stopped reading")
                        : Reason("cannot pass the page to the raster filter");
            failed_ = true;
            result = Pass::Failed;
            break;
        }
        if (n == 0) {
            result = Pass::Ended;
            break;
        }
        size -= static_cast<std::size_t>(n);
        moved += static_cast<std::size_t>(n);
        if (size > 0 && static_cast<std::size_t>(n) < kShortRead) {
            LetPipeFill();
        }
    }
    if (failed_) {
        const timespec now{};
        while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

int RasterFeed::EndPage(std::string& error) {
    if (!inPage_ || failed_) {
        error = failed_ ? "the raster filter stopped reading" : "no page is open";
        return 1;
    }
    inPage_ = false;
    const std::size_t paperBytes = static_cast<std::size_t>(paperWidth_) * 3;
    for (unsigned y = std::min(linesIn_, paperHeight_); y < paperHeight_; ++y) {
        std::uint8_t* at = Reserve(paperBytes, error);
        if (at == nullptr) {
            return 1;
        }
        std::fill(at, at + paperBytes, kWhite);
        if (Sent(error) != 0) {
            return 1;
        }
    }
    if (SendPending(error) != 0) {
        return 1;
    }
    ++pagesDone_;
    return 0;
}

void RasterFeed::CloseInput() {
    if (input_ >= 0) {
        close(input_);
        input_ = -1;
    }
}

int RasterFeed::WaitChild(bool bounded) {
    int waitStatus = 0;
    for (int waited = 0;; waited += 10) {
        pid_t done = waitpid(pid_, &waitStatus, bounded ? WNOHANG : 0);
        if (done == pid_) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            pid_ = 0;
            return 255;
        }
        if (bounded && done == 0) {
            if (waited >= kCancelWaitMs) {
                kill(pid_, SIGKILL);
                bounded = false;
                continue;
            }
            SleepMs(10);
        }
    }
    pid_ = 0;
    return StatusOf(waitStatus);
}

std::string RasterFeed::ReadMessages() const {
    std::string path = folder_ + "/" + std::string(kMessagesName);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text;
    char buffer[4096];
    ssize_t got;
    while (text.size() < kMessagesLimit &&
           ((got = read(fd, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))) {
        if (got > 0) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    return text;
}

int RasterFeed::Finish(std::string& messages) {
    messages.clear();
    if (pid_ == 0) {
        return 0;
    }
    std::string ignored;
    if (inPage_ && !failed_) {
        EndPage(ignored);
    }
    if (!failed_) {
        SendPending(ignored);
    }
    pendingSize_ = 0;
    StopKeeper();
    CloseInput();
    int status = WaitChild(false);
    messages = ReadMessages();
    return status;
}

int RasterFeed::Cancel(std::string& messages) {
    messages.clear();
    if (pid_ == 0) {
        return 0;
    }
    // The signal goes first: a filter in the middle of a page handles it before it could see
    // the end of its input and print the rest of the page.
    kill(pid_, SIGTERM);
    pendingSize_ = 0;
    inPage_ = false;
    StopKeeper();
    CloseInput();
    int status = WaitChild(true);
    messages = ReadMessages();
    return status;
}

}  // namespace qvspool
