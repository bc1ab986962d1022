#include "cups/filter_copies.h"

#include <algorithm>

#include "spool_common/copy_plan.h"
#include "spool_common/setting_names.h"

namespace qvcups {
namespace {

bool IsTrue(std::string_view value) {
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower == "true" || lower == "on" || lower == "yes";
}

}  // namespace

bool CollateOf(const qvspool::ModelData& data, const std::vector<PpdOption>& jobOptions) {
    bool collate = qvspool::FinalValue(data, {}, qvspool::kKeyCollate) == qvspool::kValueOn;
    for (const auto& [name, value] : jobOptions) {
        const qvspool::LpAlias* alias = qvspool::LpAliasOf(name);
        if ((alias != nullptr && alias->key == qvspool::kKeyCollate) ||
            name == qvspool::kPpdCollate) {
            collate = IsTrue(value);
        } else if (name == qvspool::IppAttributeOf(qvspool::kKeyCollate)) {
            collate = qvspool::ValueNameOfIpp(qvspool::kKeyCollate, value) == qvspool::kValueOn;
        }
    }
    return collate;
}

FilterCopies::FilterCopies(const qvspool::ModelData& data, int copies, bool collate,
                           std::vector<qvspool::SettingChange>& changes)
    : collate_(collate), copies_(std::max(copies, 1)) {
    duplex_ = qvspool::FinalValue(data, changes, qvspool::kKeyDuplex) != qvspool::kDuplexNone;
    const qvspool::CopyPolicy policy = qvspool::DecideCopies(copies_, collate_, duplex_);
    sendAgain_ = policy.sendAgain;
    changes.emplace_back(qvspool::kKeyCopies, std::to_string(policy.filterCopies));
    // White fillers must reach the printer: the document's white pages are left out here.
    dropWhite_ = sendAgain_ && duplex_ &&
                 qvspool::FinalValue(data, changes, qvspool::kKeySkipBlank) == qvspool::kValueOn;
    if (dropWhite_) {
        changes.emplace_back(qvspool::kKeySkipBlank, qvspool::kValueOff);
    }
}

int FilterCopies::Open(const std::string& folder, std::string& error) {
    return sendAgain_ ? spool_.Open(folder, error) : 0;
}

int FilterCopies::BeginPage(qvspool::RasterFeed& feed, unsigned width, unsigned height,
                            qvspool::PagePixels pixels, std::string& error) {
    if (!sendAgain_) {
        return feed.BeginPage(width, height, pixels, error);
    }
    pixels_ = pixels;
    return spool_.AddPage(width, height, error);
}

int FilterCopies::WriteLine(qvspool::RasterFeed& feed, std::span<const std::uint8_t> line,
                            std::string& error) {
    if (!sendAgain_) {
        return feed.WriteLine(line, error);
    }
    if (pixels_ == qvspool::PagePixels::Rgb8) {
        return spool_.AddLine(line, error);
    }
    rgb_.resize(line.size() * 3);
    for (std::size_t x = 0; x < line.size(); ++x) {
        std::fill_n(rgb_.begin() + static_cast<std::ptrdiff_t>(x * 3), 3, line[x]);
    }
    return spool_.AddLine(rgb_, error);
}

int FilterCopies::EndPage(qvspool::RasterFeed& feed, std::string& error) {
    return sendAgain_ ? spool_.EndPage(error) : feed.EndPage(error);
}

int FilterCopies::SendKept(qvspool::RasterFeed& feed, const std::function<void(int)>& sent,
                           std::string& error) {
    if (!sendAgain_) {
        return 0;
    }
    std::vector<const qvspool::SpooledPage*> pages;
    for (const qvspool::SpooledPage& page : spool_.pages()) {
        if (!(dropWhite_ && page.white)) {
            pages.push_back(&page);
        }
    }
    const qvspool::SpooledPage* last = nullptr;
    int count = 0;
    for (const int index :
         qvspool::PlanCopies(static_cast<int>(pages.size()), copies_, collate_, duplex_)) {
        // A filler follows a page of the document and takes its size; its lines are white.
        const bool filler = index == qvspool::kFillerPage;
        if (!filler) {
            last = pages[static_cast<std::size_t>(index)];
        }
        if (feed.BeginPage(last->width, last->height, qvspool::PagePixels::Rgb8, error) != 0) {
            return 1;
        }
        rgb_.resize(static_cast<std::size_t>(last->width) * 3);
        for (unsigned y = 0; !filler && y < last->height; ++y) {
            if (spool_.ReadLine(*last, y, rgb_, error) != 0 || feed.WriteLine(rgb_, error) != 0) {
                return 1;
            }
        }
        if (feed.EndPage(error) != 0) {
            return 1;
        }
        sent(++count);
    }
    return 0;
}

}  // namespace qvcups
