/*
 * Carries the pages of one job to the filter, either straight through or by way of a spool in the
 * job folder when the copies have to be sent as repeated runs of pages. Prepare fixes the plan,
 * and its sendAgain flag then steers every page call: unset, pages go to the feed as they arrive;
 * set, they go to the spool and reach the filter only in SendKept. The order is therefore Prepare,
 * StartFilter, the pages, SendKept, then Finish or Cancel. ReadPages parses PPM streams and feeds
 * them into the same page calls.
 */
#include "spool_common/job_runner.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>

#include "spool_common/copy_plan.h"
#include "spool_common/setting_names.h"
#include "spool_common/stream_reader.h"

namespace qvspool {
namespace {

// Lines between two questions whether the job was stopped.
constexpr unsigned kStopCheckLines = 64;

bool IsSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

enum class Header { Page, End, Bad };

// "P6 <width> <height> 255" with comments, then one white-space byte.
Header ReadPpmHeader(StreamReader& in, unsigned& width, unsigned& height) {
    const int first = in.Byte();
    // Only a stream that stops exactly between pages is an end; one that stops later in the header
    // is Bad.
    if (first < 0) {
        return Header::End;
    }
    if (first != 'P' || in.Byte() != '6') {
        return Header::Bad;
    }
    unsigned numbers[3] = {0, 0, 0};
    int c = in.Byte();
    for (unsigned& number : numbers) {
        while (c == '#' || IsSpace(c)) {
            // A comment runs to its newline, and the read below then steps past it. At the end of
            // the stream c is negative, which leaves both loops and fails the digit test.
            if (c == '#') {
                while (c >= 0 && c != '\n') {
                    c = in.Byte();
                }
            }
            c = in.Byte();
        }
        if (c < '0' || c > '9') {
            return Header::Bad;
        }
        while (c >= '0' && c <= '9') {
            number = number * 10 + static_cast<unsigned>(c - '0');
            // Checked after each digit, so the next step is at most 10000009 and the unsigned
            // cannot overflow.
            if (number > 1000000) {
                return Header::Bad;
            }
            c = in.Byte();
        }
    }
    // c is the byte right after 255 and is already consumed, so the pixels start at the next read.
    // Zero sizes are refused here, which lets ReadPages take an empty line as the end of the
    // stream.
    if (!IsSpace(c) || numbers[2] != 255 || numbers[0] == 0 || numbers[1] == 0) {
        return Header::Bad;
    }
    width = numbers[0];
    height = numbers[1];
    return Header::Page;
}

bool IsOn(const ModelData& model, std::span<const SettingChange> changes, std::string_view key) {
    return FinalValue(model, changes, key) == kValueOn;
}

}  // namespace

int PlanJob(const ModelData& model, const RunRequest& request, JobPlan& plan, std::string& error) {
    plan = JobPlan{};
    plan.changes = request.changes;
    const std::string paper = FinalValue(model, plan.changes, kKeyPageSize);
    plan.paper = model.FindPaper(paper);
    if (plan.paper == nullptr) {
        error = "the paper size " + paper + " has no raster size";
        return 1;
    }
    int copies = request.copies;
    // from_chars leaves copies as it was when the text is empty or no number, so such a setting
    // ends as 1 copy below; so does a negative or zero one.
    if (copies <= 0) {
        const std::string text = FinalValue(model, plan.changes, kKeyCopies);
        std::from_chars(text.data(), text.data() + text.size(), copies);
    }
    plan.copies = std::max(copies, 1);
    plan.collate = request.collate.value_or(IsOn(model, plan.changes, kKeyCollate));
    const std::string duplex = FinalValue(model, plan.changes, kKeyDuplex);
    plan.duplex = !duplex.empty() && duplex != kDuplexNone;
    const CopyPolicy policy = DecideCopies(plan.copies, plan.collate, plan.duplex);
    plan.filterCopies = policy.filterCopies;
    plan.sendAgain = policy.sendAgain;
    // Put after the request's own changes, since the last change of a key wins: a request for
    // Copies=5 with filterCopies 1 is written as 1.
    if (model.FindAny(kKeyCopies) != nullptr) {
        plan.changes.emplace_back(kKeyCopies, std::to_string(plan.filterCopies));
    }
    // White fillers must reach the printer: the document's white pages are left out here
    // instead of by the filter.
    plan.dropWhite = plan.sendAgain && plan.duplex && IsOn(model, plan.changes, kKeySkipBlank);
    // dropWhite had to be decided first: once this change is appended, IsOn would answer no for
    // the key.
    if (plan.dropWhite) {
        plan.changes.emplace_back(kKeySkipBlank, kValueOff);
    }
    return 0;
}

int JobRunner::Start(const ModelData& model, const RunRequest& request, std::string& error) {
    return Prepare(model, request, error) != 0 ? 1 : StartFilter(error);
}

// Each step needs the one before: the plan gives the settings file its changes and the paper size
// its pointer, and the settings file and the spool go into the job folder.
int JobRunner::Prepare(const ModelData& model, const RunRequest& request, std::string& error) {
    if (PlanJob(model, request, plan_, error) != 0 || feed_.MakeJobFolder(error) != 0) {
        return 1;
    }
    options_ = FeedOptions{};
    options_.program = model.folder + "/rasterfilter";
    options_.paperInfoPath = model.paperInfoPath;
    options_.settingsPath = feed_.SettingsPath();
    if (WriteJobSettings(model, plan_.changes, options_.settingsPath, error) != 0) {
        error = "the job's settings were refused: " + error;
        return 1;
    }
    if (plan_.sendAgain && spool_.Open(feed_.jobFolder(), error) != 0) {
        return 1;
    }
    options_.title = request.title;
    options_.owner = request.owner;
    options_.password = request.holdKey;
    options_.outputFd = request.outputFd;
    options_.pageWidth = paperWidth();
    options_.pageHeight = paperHeight();
    return 0;
}

int JobRunner::StartFilter(std::string& error) {
    return feed_.Start(options_, error);
}

int JobRunner::BeginPage(unsigned width, unsigned height, PagePixels pixels, std::string& error) {
    ++pagesIn_;
    if (!plan_.sendAgain) {
        return feed_.BeginPage(width, height, pixels, error);
    }
    pixels_ = pixels;
    return spool_.AddPage(width, height, error);
}

int JobRunner::WriteLine(std::span<const std::uint8_t> line, std::string& error) {
    if (!plan_.sendAgain) {
        return feed_.WriteLine(line, error);
    }
    if (pixels_ == PagePixels::Rgb8) {
        return spool_.AddLine(line, error);
    }
    // The spool holds three bytes per pixel, since SendKept sends all pages as Rgb8: a gray byte
    // of 200 becomes 200, 200, 200.
    rgb_.resize(line.size() * 3);
    for (std::size_t x = 0; x < line.size(); ++x) {
        std::fill_n(rgb_.begin() + static_cast<std::ptrdiff_t>(x * 3), 3, line[x]);
    }
    return spool_.AddLine(rgb_, error);
}

int JobRunner::EndPage(std::string& error) {
    return plan_.sendAgain ? spool_.EndPage(error) : feed_.EndPage(error);
}

StreamEnd JobRunner::ReadPages(int fd, const std::function<bool()>& stopped,
                               const std::function<void(int)>& pageDone, std::string& error) {
    return ReadPages(std::span<const int>(&fd, 1), stopped, pageDone, error);
}

StreamEnd JobRunner::ReadPages(std::span<const int> fds, const std::function<bool()>& stopped,
                               const std::function<void(int)>& pageDone, std::string& error) {
    if (fds.empty()) {
        return StreamEnd::Done;
    }
    // Each reader lives through the whole run, because it may hold bytes of the next page already
    // read from its descriptor.
    std::vector<std::unique_ptr<StreamReader>> readers;
    for (const int fd : fds) {
        readers.push_back(std::make_unique<StreamReader>(fd));
    }
    std::vector<std::uint8_t> spare;
    for (int page = 1;; ++page) {
        // With two descriptors pages 1, 3, 5 come from the first and 2, 4, 6 from the second.
        const std::size_t group = static_cast<std::size_t>(page - 1) % fds.size();
        StreamReader& in = *readers[group];
        const int fd = fds[group];
        unsigned width = 0, height = 0;
        const Header header = ReadPpmHeader(in, width, height);
        if (header == Header::End) {
            // The groups end at the same turn: a later page in another means this one is missing.
            for (std::size_t other = 0; other < readers.size(); ++other) {
                // A malformed header counts as a page here too. With three pages in two groups,
                // page 4 finds the second group ended, and the first must then be at its end.
                if (other != group &&
                    ReadPpmHeader(*readers[other], width, height) != Header::End) {
                    error = "page " + std::to_string(page) + " of the rendered pages is missing";
                    return StreamEnd::Malformed;
                }
            }
            return StreamEnd::Done;
        }
        // Asked before a bad header is reported, so a stream broken off by the stop counts as
        // Stopped; after the end check, so a fully read document is still Done.
        if (stopped()) {
            return StreamEnd::Stopped;
        }
        if (header == Header::Bad) {
            error = "page " + std::to_string(page) + " of the rendered pages is malformed";
            return StreamEnd::Malformed;
        }
        if (width > paperWidth()) {
            error = "rendered page " + std::to_string(page) + " is wider than the paper";
            return StreamEnd::TooWide;
        }
        if (BeginPage(width, height, PagePixels::Rgb8, error) != 0) {
            return StreamEnd::Failed;
        }
        const std::size_t lineBytes = static_cast<std::size_t>(width) * 3;
        // A page of exactly the paper's raster goes to the filter as it comes, without a copy
        // here, unless it is kept for the copies.
        if (!plan_.sendAgain && width == paperWidth() && height == paperHeight()) {
            // TakeHeld gives the page's bytes that the reader already has, at most one page of
            // them, and the feed takes the remainder from fd itself.
            switch (feed_.PassLines(in.TakeHeld(lineBytes * height), fd, stopped, error)) {
                case RasterFeed::Pass::Done:
                    break;
                case RasterFeed::Pass::Ended:
                    error = "rendered page " + std::to_string(page) + " is cut short";
                    return StreamEnd::CutShort;
                case RasterFeed::Pass::Stopped:
                    return StreamEnd::Stopped;
                case RasterFeed::Pass::Failed:
                    return StreamEnd::Failed;
            }
            if (EndPage(error) != 0) {
                return StreamEnd::Failed;
            }
            pageDone(page);
            continue;
        }
        for (unsigned y = 0; y < height; ++y) {
            const std::span<const std::uint8_t> line = in.Take(lineBytes, spare);
            if (line.empty()) {
                error = "rendered page " + std::to_string(page) + " is cut short";
                return StreamEnd::CutShort;
            }
            if (WriteLine(line, error) != 0) {
                return StreamEnd::Failed;
            }
            if (y % kStopCheckLines == 0 && stopped()) {
                return StreamEnd::Stopped;
            }
        }
        if (EndPage(error) != 0) {
            return StreamEnd::Failed;
        }
        pageDone(page);
    }
}

int JobRunner::SendKept(const std::function<bool()>& stopped, const std::function<void(int)>& sent,
                        std::string& error) {
    if (!plan_.sendAgain) {
        return 0;
    }
    if (spool_.EndPage(error) != 0) {
        return 1;
    }
    // Indexes from PlanCopies count this filtered list, not the spool: with page 2 of 3 dropped,
    // index 1 is the document's page 3.
    std::vector<const SpooledPage*> pages;
    for (const SpooledPage& page : spool_.pages()) {
        if (!(plan_.dropWhite && page.white)) {
            pages.push_back(&page);
        }
    }
    // Stays null until the first real page, so the planned order must not begin with a filler.
    const SpooledPage* last = nullptr;
    int count = 0;
    for (const int index :
         PlanCopies(static_cast<int>(pages.size()), plan_.copies, plan_.collate, plan_.duplex)) {
        if (stopped()) {
            error = "the job was stopped";
            return 1;
        }
        // A filler follows a page of the document and takes its size; its lines are white.
        const bool filler = index == kFillerPage;
        if (!filler) {
            last = pages[static_cast<std::size_t>(index)];
        }
        if (feed_.BeginPage(last->width, last->height, PagePixels::Rgb8, error) != 0) {
            return 1;
        }
        rgb_.resize(static_cast<std::size_t>(last->width) * 3);
        for (unsigned y = 0; !filler && y < last->height; ++y) {
            if (spool_.ReadLine(*last, y, rgb_, error) != 0 || feed_.WriteLine(rgb_, error) != 0) {
                return 1;
            }
            if (y % kStopCheckLines == 0 && stopped()) {
                error = "the job was stopped";
                return 1;
            }
        }
        if (feed_.EndPage(error) != 0) {
            return 1;
        }
        // Fillers count too, so n can exceed pages times copies.
        sent(++count);
    }
    return 0;
}

}  // namespace qvspool
