// Copies come out in the same order whichever way the document comes in: collated or not, on
// one side or both, odd and even page counts; on both sides no copy starts on the back of another.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cups/cups_support.h"
#include "tests/ways_in/ways_in.h"

namespace waysin {
namespace {

struct CopiesCase {
    // Also the PDF's file name, the start of each job title and the GoogleTest case name, so it
    // must be unique and hold only letters, digits or underscores.
    const char* name;
    const char* colours;  // the document's pages: R red, B blue, G green
    std::vector<std::string> options;
    // A filler appears only where the next copy would otherwise start on a back. Two uncollated
    // copies of RBG on both sides take the sheets RB and RB, then G with a white back, then G:
    // RBRBG_G. The last sheet gets no filler.
    const char* order;  // the pages the printer gets; '_' a white filler
};
void PrintTo(const CopiesCase& c, std::ostream* os) {
    *os << c.name;
}

// The cases share one ThreeWays, started once for the suite, because SetUp runs for each case but
// SetUpTestSuite does not.
class ThreeWaysCopies : public testing::TestWithParam<CopiesCase> {
  protected:
    static void SetUpTestSuite() {
        ways_ = new ThreeWays;
        problem_ = new std::string;
        // SetUp judges the start by whether it left text in problem_, so each case then fails with
        // that reason before its body runs.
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
ThreeWays* ThreeWaysCopies::ways_ = nullptr;
std::string* ThreeWaysCopies::problem_ = nullptr;

TEST_P(ThreeWaysCopies, PagesComeInTheSameOrder) {
    const CopiesCase& c = GetParam();
    std::string problem;
    // Made once, outside the loop, so that each way gets the same file.
    const std::string pdf = MakePdf(ways_->dir(), std::string(c.name) + ".pdf",
                                    cupstest::ColourPages(c.colours), &problem);
    ASSERT_FALSE(pdf.empty()) << problem;
    int n = 0;
    for (const Way way : kWays) {
        SCOPED_TRACE(NameOf(way));
        // The counter tells the ways' jobs apart: CollatedOddOneSided-0, then
        // CollatedOddOneSided-1 and so on.
        const std::string title = std::string(c.name) + "-" + std::to_string(n++);
        const std::string job = ways_->Print(way, title, c.options, pdf, &problem);
        ASSERT_FALSE(job.empty()) << problem;
        std::string header;
        std::vector<e2e::Page> pages;
        ASSERT_TRUE(DecodeJob(job, title, &header, &pages, &problem)) << problem;
        // Gets one entry per page in printing order, so the single comparison below catches a
        // missing or extra page as well as a wrong order.
        std::string order;
        for (const e2e::Page& page : pages) {
            order += cupstest::ColourOf(page);
        }
        EXPECT_EQ(order, c.order);
    }
}

const std::vector<std::string> kTwoSided = {"sides=two-sided-long-edge"};

INSTANTIATE_TEST_SUITE_P(
    Cases, ThreeWaysCopies,
    testing::Values(
        CopiesCase{"CollatedOddOneSided", "RBG", {"copies=2", "collate=true"}, "RBGRBG"},
        CopiesCase{"UncollatedOddOneSided", "RBG", {"copies=2", "collate=false"}, "RRBBGG"},
        CopiesCase{"CollatedEvenOneSided", "RB", {"copies=2", "collate=true"}, "RBRB"},
        CopiesCase{"UncollatedEvenOneSided", "RB", {"copies=2", "collate=false"}, "RRBB"},
        CopiesCase{"CollatedOddTwoSided",
                   "RBG",
                   {"copies=2", "collate=true", "sides=two-sided-long-edge"},
                   "RBG_RBG"},
        CopiesCase{"UncollatedOddTwoSided",
                   "RBG",
                   {"copies=2", "collate=false", "sides=two-sided-long-edge"},
                   "RBRBG_G"},
        CopiesCase{"CollatedEvenTwoSided",
                   "RB",
                   {"copies=2", "collate=true", "sides=two-sided-long-edge"},
                   "RBRB"},
        CopiesCase{"UncollatedEvenTwoSided",
                   "RB",
                   {"copies=2", "collate=false", "sides=two-sided-long-edge"},
                   "RBRB"}),
    [](const testing::TestParamInfo<CopiesCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace waysin
