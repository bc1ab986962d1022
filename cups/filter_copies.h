// The copies of a CUPS job. The PPD leaves copies to the driver, so CUPS hands the filter the
// count and the job's collate option; the driver's copy policy decides who makes them. Pages
// that go again are kept in the job folder until the raster has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "cups/job_request.h"
#include "spool_common/job_settings_file.h"
#include "spool_common/model_data.h"
#include "spool_common/page_spool.h"
#include "spool_common/raster_feed.h"

namespace qvcups {

// Collated copies: the job's collate, Collate or multiple-document-handling option, else the
// model's stored Collate setting.
bool CollateOf(const qvspool::ModelData& data, const std::vector<PpdOption>& jobOptions);

class FilterCopies {
  public:
    // Decides the policy and appends the settings it needs (Copies, and the blank-page skip
    // off when white fillers must stay) to changes.
    FilterCopies(const qvspool::ModelData& data, int copies, bool collate,
                 std::vector<qvspool::SettingChange>& changes);

    // Pages that go again are kept: call before the first page.
    int Open(const std::string& folder, std::string& error);

    // One page of the raster, then its lines, then its end: to the filter at once, or kept.
    int BeginPage(qvspool::RasterFeed& feed, unsigned width, unsigned height,
                  qvspool::PagePixels pixels, std::string& error);
    int WriteLine(qvspool::RasterFeed& feed, std::span<const std::uint8_t> line,
                  std::string& error);
    int EndPage(qvspool::RasterFeed& feed, std::string& error);

    // After the last page: the kept pages in the order of the copies, each reported to
    // sent(n) once it is through. 0, or 1 with the reason.
    int SendKept(qvspool::RasterFeed& feed, const std::function<void(int)>& sent,
                 std::string& error);

    bool keeps() const { return sendAgain_; }

  private:
    bool sendAgain_ = false;
    bool dropWhite_ = false;
    bool collate_ = false;
    bool duplex_ = false;
    int copies_ = 1;
    qvspool::PagePixels pixels_ = qvspool::PagePixels::Rgb8;
    qvspool::PageSpool spool_;
    std::vector<std::uint8_t> rgb_;
};

}  // namespace qvcups
