// The blank-page test: with QVSkipBlank on, a page of nothing but white is not printed.
#include "output/blank_page.h"

#include <cstdint>
#include <cstring>

#include "filter_base/band_buffer.h"
#include "output/pixel_kernels.h"
#include "settings/param_ops.h"
#include "settings/param_table.h"

bool IsWhiteRaster(const std::uint8_t* data, std::size_t length) {
    // The length is tested first, so an empty raster does not count as white.
    return length >= kSmallestBlankPage && kernels::AllWhite(data, length);
}

bool BlankPagesDropped(const FilterJob* job, PageState* page) {
    const char* skipBlank = GetParamValueByName("QVSkipBlank", &job->settings);
    if (skipBlank == nullptr) {
        return false;
    }
    // Clears this one bit and leaves the other flags, whatever the setting's value, so a mark from
    // an earlier page cannot linger.
    page->flags &= static_cast<std::uint16_t>(~kPageBlank);
    return std::strcmp(skipBlank, "ON") == 0;
}

int TestBlankPage(FilterJob* job, PageState* page) {
    if (!BlankPagesDropped(job, page)) {
        return 0;
    }
    // Computed in 64 bits: 32767 lines of 98301 bytes are 3221028867, too many for 32 bits.
    const std::int64_t length = std::int64_t{job->pageHeight} * job->bytesPerLine;
    // A negative length also ends here, before the cast to size_t could make it huge.
    if (bandBuffer == nullptr || length < static_cast<std::int64_t>(kSmallestBlankPage)) {
        return 0;
    }
    if (!IsWhiteRaster(bandBuffer, static_cast<std::size_t>(length))) {
        return 0;
    }
    page->flags |= kPageBlank;
    return 1;
}
