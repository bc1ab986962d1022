/*
 * Checks PlanCopies against a table of expected page orders. Each row of kPlans runs as a test of
 * its own, named after the row. A plan lists page indexes from 0, with kFillerPage for a white
 * back.
 */
#include "cli/copy_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvcli {
namespace {

constexpr int F = kFillerPage;

struct PlanCase {
    const char* name;
    int pages;
    int copies;
    bool collate;
    bool duplex;
    // With 3 pages, 3 copies, uncollated duplex, sheet 0,1 goes out three times, then page 2 three
    // times with F between; no filler follows the last.
    std::vector<int> plan;
};

// GoogleTest finds this by argument type and prints the name instead of raw bytes.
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
                             // Names must be unique and hold only letters, digits or underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qvcli
