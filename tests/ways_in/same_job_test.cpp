// A PDF printed through a CUPS queue with the driver's PPD gives byte for byte the job qvprint
// makes of it with the same options: pdftopdf applies CUPS's page options, and the driver renders
// the pages with the one Ghostscript command line that qvprint uses. (The document fits the
// paper: one that does not is scaled by pdftopdf to the paper's imageable area first.)

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/ways_in/ways_in.h"

namespace waysin {
namespace {

// Text, a gradient, lines and colour areas on three A4 pages, so that every pixel counts.
constexpr char kDocument[] = R"(%!PS
/Helvetica findfont 30 scalefont setfont
gsave 40 60 515 300 rectclip
<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [40 0 555 0]
   /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0.8 0.1] /C1 [0.1 0.2 0.9] /N 1 >> >> shfill
grestore
0.9 0.1 0.3 setrgbcolor 60 700 moveto (Page one) show
0 0 0 setrgbcolor 3 setlinewidth 40 400 moveto 555 800 lineto stroke
showpage
0.2 0.7 0.3 setrgbcolor 100 100 300 600 rectfill
0 setgray 60 760 moveto (Page two) show
showpage
0 0 1 setrgbcolor 72 72 moveto 523 770 lineto 6 setlinewidth stroke
0 setgray 60 760 moveto (Page three) show
showpage
)";

struct SameJobCase {
    const char* name;
    std::vector<std::string> options;  // the same names for lp and qvprint
    std::size_t pages;                 // what the printer gets
};
void PrintTo(const SameJobCase& c, std::ostream* os) {
    *os << c.name;
}

class PpdQueueAndQvprint : public testing::TestWithParam<SameJobCase> {
  protected:
    static void SetUpTestSuite() {
        ways_ = new ThreeWays;
        problem_ = new std::string;
        if (ways_->Start(problem_)) {
            pdf_ = new std::string(MakePdf(ways_->dir(), "same.pdf", kDocument, problem_));
        }
    }
    static void TearDownTestSuite() {
        delete ways_;
        ways_ = nullptr;
        delete problem_;
        problem_ = nullptr;
        delete pdf_;
        pdf_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(problem_->empty() && pdf_ != nullptr) << *problem_; }

    static ThreeWays* ways_;
    static std::string* problem_;
    static std::string* pdf_;
};
ThreeWays* PpdQueueAndQvprint::ways_ = nullptr;
std::string* PpdQueueAndQvprint::problem_ = nullptr;
std::string* PpdQueueAndQvprint::pdf_ = nullptr;

TEST_P(PpdQueueAndQvprint, MakeTheSameJobByteForByte) {
    const SameJobCase& c = GetParam();
    std::string problem;
    // One title for both: it is part of the job.
    const std::string fromQvprint = ways_->Print(Way::Qvprint, c.name, c.options, *pdf_, &problem);
    ASSERT_FALSE(fromQvprint.empty()) << problem;
    const std::string fromQueue = ways_->Print(Way::PpdQueue, c.name, c.options, *pdf_, &problem);
    ASSERT_FALSE(fromQueue.empty()) << problem;

    std::string header;
    std::vector<e2e::Page> pages;
    ASSERT_TRUE(DecodeJob(fromQvprint, c.name, &header, &pages, &problem)) << problem;
    EXPECT_EQ(pages.size(), c.pages);
    const auto [qvprintAt, queueAt] = std::ranges::mismatch(fromQvprint, fromQueue);
    EXPECT_TRUE(fromQvprint == fromQueue)
        << "qvprint's job of " << fromQvprint.size() << " bytes and the queue's of "
        << fromQueue.size() << " bytes differ from byte " << (qvprintAt - fromQvprint.begin());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PpdQueueAndQvprint,
    testing::Values(
        SameJobCase{"Defaults", {}, 3},
        SameJobCase{"DuplexTwoUncollatedCopiesMono",
                    {"sides=two-sided-long-edge", "copies=2", "collate=false",
                     "print-color-mode=monochrome"},
                    7},
        SameJobCase{"TwoCollatedCopiesFineTonerSave",
                    {"copies=2", "collate=true", "print-quality=5", "TonerSaveMode=ON"},
                    6},
        SameJobCase{"PageRangesShortEdge", {"page-ranges=2-3", "sides=two-sided-short-edge"}, 2}),
    [](const testing::TestParamInfo<SameJobCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace waysin
