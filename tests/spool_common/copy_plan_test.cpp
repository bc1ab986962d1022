/*
 * Checks the order in which pages are sent when a job has several copies, and who repeats them.
 * PlanCopies is compared with complete page lists, counted from 0, for each mix of collating and
 * duplex. DecideCopies is compared with the split between copies made by the filter and pages sent
 * again.
 */
#include "spool_common/copy_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvspool {
namespace {

// Short, so that the lists read as sheets: in duplex, "2, F" is page 2 with a white back.
constexpr int F = kFillerPage;

// Three uncollated duplex copies of three pages give 0 1 three times, then 2 F 2 F 2: the last
// sheet needs no filler, as nothing follows it.
struct PlanCase {
    const char* name;
    int pages;
    int copies;
    bool collate;
    bool duplex;
    std::vector<int> plan;
};

// GoogleTest finds this by overload and prints the case's name instead of the bytes of the struct.
void PrintTo(const PlanCase& c, std::ostream* os) {
    *os << c.name;
}

class CopyPlan : public testing::TestWithParam<PlanCase> {};

TEST_P(CopyPlan, SendsThePagesInCopyOrder) {
    const PlanCase& c = GetParam();
    EXPECT_EQ(PlanCopies(c.pages, c.copies, c.collate, c.duplex), c.plan);
}

// clang-format off
const PlanCase kPlans[] = {
    {"OneCopy", 3, 1, false, false, {0, 1, 2}},
    {"OneCopyDuplexNoFiller", 3, 1, true, true, {0, 1, 2}},
    {"CollatedSimplex", 3, 2, true, false, {0, 1, 2, 0, 1, 2}},
    {"UncollatedSimplex", 2, 3, false, false, {0, 0, 0, 1, 1, 1}},
    {"CollatedDuplexOddFillsBetweenCopies", 3, 3, true, true, {0, 1, 2, F, 0, 1, 2, F, 0, 1, 2}},
    {"CollatedDuplexEvenNeedsNoFiller", 4, 2, true, true, {0, 1, 2, 3, 0, 1, 2, 3}},
    {"UncollatedDuplexRepeatsSheets", 4, 2, false, true, {0, 1, 0, 1, 2, 3, 2, 3}},
    {"UncollatedDuplexLastSheetHasAWhiteBack", 3, 3, false, true, {0, 1, 0, 1, 0, 1, 2, F, 2, F, 2}},
    {"UncollatedDuplexOnePage", 1, 2, false, true, {0, F, 0}},
    {"NoPages", 0, 3, true, true, {}},
    {"NoCopies", 3, 0, true, false, {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, CopyPlan, testing::ValuesIn(kPlans),
                         [](const testing::TestParamInfo<PlanCase>& info) {
                             return std::string(info.param.name);
                         });

// Three one-sided copies give filterCopies 3 uncollated, but 1 with sendAgain when collated.
struct PolicyCase {
    const char* name;
    int copies;
    bool collate, duplex;
    int filterCopies;
    bool sendAgain;
};

// The filter repeats pages only where that is the order the copies need.
TEST(CopyPolicy, TheFilterMakesOnlyUncollatedOneSidedCopies) {
    const PolicyCase cases[] = {
        {"one copy", 1, true, true, 1, false},
        {"uncollated one-sided", 3, false, false, 3, false},
        {"collated one-sided", 3, true, false, 1, true},
        {"uncollated two-sided", 2, false, true, 1, true},
        {"collated two-sided", 2, true, true, 1, true},
        {"no copies", 0, true, false, 1, false},
    };
    for (const PolicyCase& c : cases) {
        const CopyPolicy policy = DecideCopies(c.copies, c.collate, c.duplex);
        EXPECT_EQ(policy.filterCopies, c.filterCopies) << c.name;
        EXPECT_EQ(policy.sendAgain, c.sendAgain) << c.name;
    }
}

}  // namespace
}  // namespace qvspool
