// A frame 36 pt inside every edge of the page lands on the same pixels whichever way the
// document comes in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/ways_in/ways_in.h"

namespace waysin {
namespace {

constexpr double kDpi = 300.0;
constexpr int kFrameInset = 36;  // points from each edge to the middle of the frame's line
constexpr int kFrameLine = 4;

// Dark pixels' bounding box, inclusive; empty (right < left) for a white page.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
};
std::ostream& operator<<(std::ostream& os, const Box& box) {
    return os << box.left << ".." << box.right << " x " << box.top << ".." << box.bottom;
}

Box DarkBox(const e2e::Page& page) {
    Box box{static_cast<int>(page.width), static_cast<int>(page.height), -1, -1};
    for (unsigned y = 0; y < page.height; ++y) {
        for (unsigned x = 0; x < page.width; ++x) {
            const std::uint8_t* p = &page.pixels[(std::size_t{y} * page.width + x) * page.channels];
            if (*std::min_element(p, p + page.channels) < 128) {
                box.left = std::min(box.left, static_cast<int>(x));
                box.right = std::max(box.right, static_cast<int>(x));
                box.top = std::min(box.top, static_cast<int>(y));
                box.bottom = std::max(box.bottom, static_cast<int>(y));
            }
        }
    }
    return box;
}

bool Near(const Box& a, const Box& b, int pixels) {
    return std::abs(a.left - b.left) <= pixels && std::abs(a.right - b.right) <= pixels &&
           std::abs(a.top - b.top) <= pixels && std::abs(a.bottom - b.bottom) <= pixels;
}

// The frame, drawn on a page of width x height points.
std::string FramePage(int width, int height) {
    return "%!PS\n<< /PageSize [" + std::to_string(width) + " " + std::to_string(height) +
           "] >> setpagedevice\n0 setgray " + std::to_string(kFrameLine) + " setlinewidth\n" +
           std::to_string(kFrameInset) + " " + std::to_string(kFrameInset) + " " +
           std::to_string(width - 2 * kFrameInset) + " " +
           std::to_string(height - 2 * kFrameInset) + " rectstroke\nshowpage\n";
}

struct PlacementCase {
    const char* name;
    int pageWidth, pageHeight;  // the document's page, points
    const char* paper;          // the paper the job asks for, as each way names it
    const char* everywherePaper;
    unsigned sheetWidth, sheetHeight;  // the paper's raster, pixels
    const char* pjlPaper;              // the job's paper lines
    bool borderless;
};
void PrintTo(const PlacementCase& c, std::ostream* os) {
    *os << c.name;
}

class ThreeWaysPlacement : public testing::TestWithParam<PlacementCase> {
  protected:
    static void SetUpTestSuite() {
        ways_ = new ThreeWays;
        problem_ = new std::string;
        ways_->Start(problem_);
    }
    static void TearDownTestSuite() {
        delete ways_;
        ways_ = nullptr;
        delete problem_;
        problem_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(problem_->empty()) << *problem_; }

    static ThreeWays* ways_;
    static std::string* problem_;
};
ThreeWays* ThreeWaysPlacement::ways_ = nullptr;
std::string* ThreeWaysPlacement::problem_ = nullptr;

TEST_P(ThreeWaysPlacement, FrameLandsOnTheSamePixels) {
    const PlacementCase& c = GetParam();
    std::string problem;
    const std::string pdf = MakePdf(ways_->dir(), std::string(c.name) + ".pdf",
                                    FramePage(c.pageWidth, c.pageHeight), &problem);
    ASSERT_FALSE(pdf.empty()) << problem;

    // Where the frame's outer edge belongs on the sheet: a landscape page is turned onto the
    // portrait sheet, which leaves a frame at the same inset from every edge.
    const double outer = (kFrameInset - kFrameLine / 2) * kDpi / 72;
    const Box expected{static_cast<int>(outer), static_cast<int>(outer),
                       static_cast<int>(c.sheetWidth - outer),
                       static_cast<int>(c.sheetHeight - outer)};
    std::vector<Box> boxes;
    for (const Way way : kWays) {
        SCOPED_TRACE(NameOf(way));
        const std::string title = std::string(c.name) + "-" + std::to_string(boxes.size());
        const std::string paper = way == Way::App ? c.everywherePaper : c.paper;
        const std::string job = ways_->Print(way, title, {"media=" + paper}, pdf, &problem);
        ASSERT_FALSE(job.empty()) << problem;
        std::string header;
        std::vector<e2e::Page> pages;
        ASSERT_TRUE(DecodeJob(job, title, &header, &pages, &problem)) << problem;
        ASSERT_EQ(pages.size(), 1u);
        for (const std::string& line :
             {std::string("@PJL SET PAPER=") + c.pjlPaper,
              std::string("@PJL SET BORDERLESS=") + (c.borderless ? "ON" : "OFF")}) {
            EXPECT_NE(header.find("\n" + line + "\n"), std::string::npos) << line << "\n" << header;
        }
        EXPECT_EQ(pages[0].width, c.sheetWidth);
        EXPECT_EQ(pages[0].height, c.sheetHeight);
        boxes.push_back(DarkBox(pages[0]));
        EXPECT_TRUE(Near(boxes.back(), expected, 2))
            << "frame at " << boxes.back() << ", expected " << expected;
    }
    for (std::size_t i = 1; i < boxes.size(); ++i) {
        EXPECT_TRUE(Near(boxes[i], boxes[0], 1))
            << NameOf(kWays[i]) << " " << boxes[i] << ", qvprint " << boxes[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThreeWaysPlacement,
    testing::Values(
        PlacementCase{"A4", 595, 842, "A4", "A4", 2480, 3508, "A4", false},
        PlacementCase{"Letter", 612, 792, "Letter", "Letter", 2550, 3300, "LETTER", false},
        PlacementCase{"LandscapeOnA4", 842, 595, "A4", "A4", 2480, 3508, "A4", false},
        PlacementCase{"BorderlessA4", 595, 842, "QvA4_B", "A4.Borderless", 2480, 3508, "A4", true}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace waysin
