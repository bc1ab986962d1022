// qvjobinfo: shows what a printer job of this driver holds, and optionally its pages as pictures.
//
//   qvjobinfo [--png DIR] [JOB]
//   qvjobinfo --help | --version
//
// Reads the job (standard input when JOB is missing or "-", but never a terminal) and prints a
// one-line summary, the PJL header (the hold
// key masked), the job-setting log decoded into its settings, every page's header fields with its
// records and compressed size, and the footer. With --png every page is written, decoded, as
// DIR/page-N.png, exactly as the printer receives it (back sides of long-edge duplex upside down).
// Exit status: 0 for a well-formed job, 1 for a malformed one (with the byte offset of the
// fault), 2 for a usage or file error or when memory runs out. Pages are written line by line as
// they are decoded, so memory does not follow what a page header claims.

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/job_stream.h"
#include "tools/setting_log.h"

namespace {

// The trailing equals sign belongs to the prefix, so what is left after removing it starts
// directly with the driver identification that DecodeSettingLog checks first.
constexpr std::string_view kLogPrefix = "@PJL JOBSETTINGLOG DRIVER=";

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        // Descriptor 0 is standard input, which Inspect only borrows, and -1 is a failed open; the
        // test leaves both alone and closes what open returned otherwise.
        if (fd_ > 0) {
            close(fd_);
        }
    }
    // Two copies would close the same descriptor twice, and the second close could hit an
    // unrelated file that has since been given the number.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Appends everything up to end of file to data. A signal that interrupts read before any byte
// arrives (EINTR) is retried; any other failure returns false with errno still set for the
// caller's message, and data may then hold a partial job.
bool ReadAll(int fd, std::vector<std::uint8_t>* data) {
    std::uint8_t block[65536];
    while (true) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        data->insert(data->end(), block, block + n);
    }
}

const char* ColorSpaceName(std::uint32_t space) {
    switch (space) {
        case 1:
            return "RGB";
        case 3:
            return "black";
        case 18:
            return "sGray";
        case 19:
            return "sRGB";
        default:
            return "other";
    }
}

// libpng reports errors by longjmp: each call stands alone in a function whose frame holds no
// object with a destructor.
bool PngStart(png_structp png, png_infop info, std::FILE* file, png_uint_32 width,
              png_uint_32 height, int colorType) {
    // The jump target has to be set in this frame, because one set by an earlier helper would
    // point into a function that has already returned. setjmp gives 0 on the first pass; a libpng
    // error further down comes back here with a nonzero value and turns into false.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_init_io(png, file);
    // Samples are declared as 8 bits whatever the page header says, so a row is one byte per pixel
    // for grey and three for RGB. The header must be set before png_write_info, and that must run
    // before the first row.
    png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    return true;
}

bool PngRow(png_structp png, const std::uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    // libpng is given no length: it reads as many bytes as the width and colour type passed to
    // PngStart imply, so the row must hold at least that many. A grey page 100 pixels wide takes
    // 100 bytes, an RGB one 300.
    png_write_row(png, row);
    return true;
}

bool PngEnd(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_write_end(png, info);
    return true;
}

// One page written as a PNG file line by line, as the lines are decoded. A file that is not
// finished is removed.
class PngPage {
  public:
    PngPage() = default;
    PngPage(const PngPage&) = delete;
    PngPage& operator=(const PngPage&) = delete;
    ~PngPage() { Discard(); }

    // Opens the file and writes the PNG header; Row and Finish may be called only after this has
    // returned true. A page still unfinished from an earlier Start is dropped first. The path is
    // stored before fopen so that Failed can name the file.
    bool Start(const std::string& path, const qvjob::PageInfo& page) {
        Discard();
        path_ = path;
        file_ = std::fopen(path.c_str(), "wb");
        if (file_ == nullptr) {
            return Failed(std::strerror(errno));
        }
        // The null handlers select libpng's default error handling, which prints its message and
        // jumps to the target set in PngStart, PngRow or PngEnd. Both create functions report
        // failure as null instead, so they can be called here without a setjmp.
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        info_ = png_ != nullptr ? png_create_info_struct(png_) : nullptr;
        if (info_ == nullptr) {
            return Failed("out of memory");
        }
        const int colorType = page.numColors == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
        if (!PngStart(png_, info_, file_, page.width, page.height, colorType)) {
            return Failed("libpng refused the page");
        }
        return true;
    }

    bool Row(std::span<const std::uint8_t> line) {
        // Failed runs only when the row was refused, and its false becomes the result, which makes
        // the sink stop ReadJob.
        return PngRow(png_, line.data()) || Failed("libpng refused a line");
    }

    // Completes the picture and gives up ownership of the file. Until the path is cleared at the
    // end, every failure here still removes the file.
    bool Finish() {
        if (!PngEnd(png_, info_)) {
            return Failed("libpng refused the end of the page");
        }
        // This also sets both pointers to null, so a later Discard does not free them again.
        png_destroy_write_struct(&png_, &info_);
        // Buffered bytes may reach the disk only at fclose, so a full disk can show up here first.
        // The stream is gone even when fclose fails, hence the pointer is cleared before Failed
        // can lead Discard to close it again.
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed) {
            return Failed(std::strerror(errno));
        }
        // An empty path marks the file as finished; otherwise the next Start or the destructor
        // would delete it.
        path_.clear();
        return true;
    }

  private:
    // Prints before discarding, since Discard clears the path that the message names. It returns
    // false so that callers can report and leave in one statement.
    bool Failed(const char* reason) {
        std::fprintf(stderr, "qvjobinfo: cannot write %s: %s\n", path_.c_str(), reason);
        Discard();
        return false;
    }

    // Brings the object back to its empty state from any stage and does nothing when it is already
    // empty. libpng's structures go first because they refer to the open file, then the file is
    // closed, and last the unfinished picture is removed.
    void Discard() {
        if (png_ != nullptr) {
            png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
        }
        png_ = nullptr;
        info_ = nullptr;
        if (file_ != nullptr) {
            std::fclose(file_);
            file_ = nullptr;
        }
        if (!path_.empty()) {
            std::remove(path_.c_str());
            path_.clear();
        }
    }

    // Non-empty from Start until Finish succeeds or Discard runs: the name of a file that is not
    // yet complete.
    std::string path_;
    std::FILE* file_ = nullptr;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

void PrintLines(const std::vector<qvjob::PjlLine>& lines) {
    for (const qvjob::PjlLine& line : lines) {
        std::printf("  %s\n", qvjob::ShowPjlLine(line.text).c_str());
    }
}

// Decodes the first job-setting log line and ignores later ones; the closing message appears only
// when the loop found none.
void PrintSettingLog(const std::vector<qvjob::PjlLine>& header) {
    for (const qvjob::PjlLine& line : header) {
        std::string_view text = line.text;
        if (!text.starts_with(kLogPrefix)) {
            continue;
        }
        text.remove_prefix(kLogPrefix.size());
        std::printf("Job-setting log %.*s\n", static_cast<int>(text.size()), text.data());
        qvjob::DecodedLog log = qvjob::DecodeSettingLog(text);
        if (!log.valid) {
            std::printf("  not decoded: %s\n", log.problem.c_str());
        }
        // A log that was not recognised has no fields, so nothing follows its problem line. A
        // field left out of the log shows a dash as its code.
        for (const qvjob::LogField& field : log.fields) {
            std::printf("  %-8s %-9s %s\n", field.name.c_str(),
                        field.code.empty() ? "-" : field.code.c_str(), field.value.c_str());
        }
        return;
    }
    std::printf("Job-setting log: none in the header\n");
}

void PrintPage(std::size_t number, const qvjob::PageInfo& page) {
    std::printf(
        "Page %zu at byte %zu: %u x %u pixels, %u bits per pixel, %s, %u bytes per line, "
        "%u x %u points, %u x %u dpi; %zu records, %zu bytes compressed\n",
        number, page.offset, page.width, page.height, page.bitsPerPixel,
        ColorSpaceName(page.colorSpace), page.bytesPerLine, page.pageSize[0], page.pageSize[1],
        page.resolution[0], page.resolution[1], page.records, page.bodyBytes);
}

#ifndef QV_VERSION
#define QV_VERSION "unknown"
#endif

constexpr char kUsage[] =
    "usage: qvjobinfo [--png DIR] [JOB]\n"
    "       qvjobinfo --help | --version\n";

constexpr char kHelp[] =
    "Shows what a printer job of the Quorvel PW driver holds: a summary, the PJL header (hold key\n"
    "masked), the job-setting log decoded, every page's header, records and compressed size, and\n"
    "the footer. JOB is a file, or standard input when it is missing or \"-\".\n"
    "\n"
    "  --png DIR   also write each page as DIR/page-N.png, as the printer receives it\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n"
    "Exit status: 0 well-formed job, 1 malformed job (with the byte offset of the fault),\n"
    "2 wrong command line or unreadable file.\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// The value of the first "@PJL SET <key>=" line, empty when there is none.
std::string_view PjlSetting(const std::vector<qvjob::PjlLine>& header, std::string_view key) {
    for (const qvjob::PjlLine& line : header) {
        std::string_view text = line.text;
        // The prefix is 9 characters long. The tests run left to right, so the last substr is
        // reached only when the text is long enough for it not to throw. Requiring the equals sign
        // keeps HOLD from matching a longer key that begins with it. For "@PJL SET HOLD=STORE" the
        // value starts at 9 + 4 + 1 = 14.
        if (text.starts_with("@PJL SET ") && text.substr(9).starts_with(key) &&
            text.substr(9 + key.size()).starts_with("=")) {
            // The view points into the header's own string, so it is valid only while the header
            // is unchanged.
            return text.substr(9 + key.size() + 1);
        }
    }
    return {};
}

// Pages, paper, colour, sides and hold in one line. The job holds no copy count: copies are
// pages sent again.
void PrintSummary(const qvjob::JobInfo& job) {
    const std::string_view paper = PjlSetting(job.header, "PAPER");
    const std::string_view render = PjlSetting(job.header, "RENDERMODE");
    const std::string_view duplex = PjlSetting(job.header, "DUPLEX");
    const std::string_view hold = PjlSetting(job.header, "HOLD");
    // The temporary string made for the paper name lives until printf returns. Values are compared
    // exactly, case included; a missing or different HOLD value counts as not held.
    std::printf("Summary: %zu page%s, paper %s, %s, %s, %s\n", job.pages.size(),
                job.pages.size() == 1 ? "" : "s",
                paper.empty() ? "unknown" : std::string(paper).c_str(),
                render == "GRAYSCALE" ? "grey"
                : render == "COLOR"   ? "colour"
                                      : "colour unknown",
                duplex == "ON"    ? "two-sided"
                : duplex == "OFF" ? "one-sided"
                                  : "sides unknown",
                hold == "STORE" ? "held until the key is entered" : "not held");
}

int Inspect(int argc, char** argv) {
    std::string pngDir;
    std::string path = "-";
    bool havePath = false;
    // Arguments are handled left to right, so --help or --version ends the run before later
    // arguments are checked. The word after --png is taken as the directory even if it starts with
    // a dash; a lone "-" is a job name, and a second job name is a usage error.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--png") {
            if (i + 1 == argc) {
                return Usage();
            }
            pngDir = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("qvjobinfo %s\n", QV_VERSION);
            return 0;
        } else if ((arg.starts_with("-") && arg != "-") || havePath) {
            return Usage();
        } else {
            path = arg;
            havePath = true;
        }
    }

    if (path == "-" && isatty(STDIN_FILENO) == 1) {
        std::fprintf(stderr,
                     "qvjobinfo: will not read a job from a terminal: name a JOB file or "
                     "redirect standard input\n");
        return 2;
    }

    std::vector<std::uint8_t> data;
    {
        // The inner block closes the job file before any output is created. The error message is
        // printed inside it, before the destructor's close could change errno.
        Fd fd(path == "-" ? 0 : open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0 || !ReadAll(fd.get(), &data)) {
            std::fprintf(stderr, "qvjobinfo: cannot read %s: %s\n", path.c_str(),
                         std::strerror(errno));
            return 2;
        }
    }
    // Only the last part of the path is created, so a missing parent is an error. A name that
    // already exists is accepted, and files in it are opened for writing as pages arrive.
    if (!pngDir.empty() && mkdir(pngDir.c_str(), 0777) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "qvjobinfo: cannot create %s: %s\n", pngDir.c_str(),
                     std::strerror(errno));
        return 2;
    }

    // The callbacks stay empty without --png, so ReadJob checks the job without passing lines on.
    // They hold references to png and written, which must therefore outlive the ReadJob call.
    qvjob::PageSink sink;
    std::size_t written = 0;
    PngPage png;
    if (!pngDir.empty()) {
        sink.begin = [&](const qvjob::PageInfo& page) {
            // PNG allows no picture of height 0, so such a page is skipped without stopping the
            // job; the end callback makes the same test because no file was started.
            if (page.height == 0) {
                std::fprintf(stderr, "qvjobinfo: page of height 0 is not written as a picture\n");
                return true;
            }
            // The name counts pictures finished so far, not job pages: if page 2 has height 0,
            // page 3 becomes page-2.png.
            return png.Start(pngDir + "/page-" + std::to_string(written + 1) + ".png", page);
        };
        sink.line = [&](std::span<const std::uint8_t> line) { return png.Row(line); };
        sink.end = [&](const qvjob::PageInfo& page) {
            if (page.height == 0) {
                return true;
            }
            if (!png.Finish()) {
                return false;
            }
            ++written;
            return true;
        };
    }

    qvjob::JobInfo job;
    qvjob::StreamError error;
    // A fault does not end the report: job holds what was read before it, and the lines below
    // print that part.
    const bool ok = qvjob::ReadJob(data, &job, &error, sink);

    PrintSummary(job);
    std::printf("Job of %zu bytes\n", data.size());
    if (!job.header.empty()) {
        std::printf("PJL header:\n  <ESC>%%-12345X\n");
        PrintLines(job.header);
        PrintSettingLog(job.header);
    }
    // Zero is the initial value, meaning that the sync word was not reached.
    if (job.rasterOffset != 0) {
        std::printf("Raster stream \"RaS2\" at byte %zu\n", job.rasterOffset);
    }
    for (std::size_t i = 0; i < job.pages.size(); ++i) {
        PrintPage(i + 1, job.pages[i]);
    }
    // The closing UELs are printed by hand because the footer lines exclude them, and only for a
    // job that was read to its end.
    if (ok) {
        std::printf("Footer at byte %zu:\n  <ESC>%%-12345X\n", job.footerOffset);
        PrintLines(job.footer);
        std::printf("  <ESC>%%-12345X\n");
    }
    std::printf("%zu page%s\n", job.pages.size(), job.pages.size() == 1 ? "" : "s");
    if (written > 0) {
        std::printf("%zu picture%s in %s\n", written, written == 1 ? "" : "s", pngDir.c_str());
    }
    // stdout is buffered and stderr is not, so without the flush the fault could appear ahead of
    // the report when both go to one place.
    std::fflush(stdout);
    if (!ok) {
        std::fprintf(stderr, "qvjobinfo: malformed job at byte offset %zu: %s\n", error.offset,
                     error.message.c_str());
        return 1;
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    // By the time the handler runs, Inspect has been unwound, and PngPage's destructor has removed
    // a half-written picture.
    try {
        return Inspect(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "qvjobinfo: out of memory\n");
        return 2;
    }
}
