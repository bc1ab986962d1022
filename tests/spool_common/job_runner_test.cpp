/*
 * Tests a print job in two stages, first its plan and then its run. The JobPolicy cases hand
 * settings, copies and collating to PlanJob and compare the plan, including the settings it
 * appends for the filter. The JobStream cases start a JobRunner with a real filter, feed it PPM
 * pages from a file and check how the reading ends. The model data is loaded before either stage,
 * and Start has to succeed before the paper width is asked for or pages are read.
 */
#include "spool_common/job_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/spool_common/model_fixture.h"
#include "tests/support/temp_dir.h"

namespace qvspool {
namespace {

struct PolicyCase {
    const char* name;
    std::vector<SettingChange> changes;
    // With 0 here and no collate value the settings decide: Copies=2 and Collate=ON lead to
    // sendAgain with one filter copy.
    int copies;
    std::optional<bool> collate;
    bool sendAgain;
    int filterCopies;
    bool dropWhite;
    std::vector<SettingChange> added;  // what the plan appends to the changes
};

void PrintTo(const PolicyCase& c, std::ostream* os) {
    *os << c.name;
}

// Loads the model afresh for each case; the plan's paper is looked at while model_ is still alive.
class JobPolicy : public testing::TestWithParam<PolicyCase> {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_EQ(LoadModelData(root_.root(), "pw5100", model_, error), 0) << error;
    }
    qvtest::ModelRoot root_;
    ModelData model_;
};

TEST_P(JobPolicy, DecidesWhoMakesTheCopiesAndWhatTheFilterIsTold) {
    const PolicyCase& c = GetParam();
    RunRequest request;
    request.changes = c.changes;
    request.copies = c.copies;
    request.collate = c.collate;
    JobPlan plan;
    std::string error;
    ASSERT_EQ(PlanJob(model_, request, plan, error), 0) << error;
    EXPECT_EQ(plan.sendAgain, c.sendAgain);
    EXPECT_EQ(plan.filterCopies, c.filterCopies);
    EXPECT_EQ(plan.dropWhite, c.dropWhite);
    // The plan appends and does not replace, so a key can occur twice: Copies=2 from the request
    // stays in front of the added Copies=1.
    std::vector<SettingChange> expected = c.changes;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(plan.changes, expected);
    ASSERT_NE(plan.paper, nullptr);
    EXPECT_EQ(plan.paper->name, FinalValue(model_, plan.changes, "PageSize"));
}

// With two uncollated copies the plan sets dropWhite and turns QVSkipBlank off for the filter, so
// that filler pages are kept; with one copy the setting stays ON.
const std::vector<SettingChange> kDuplexSkip = {{"QVDuplex", "DuplexNoTumble"},
                                                {"QVSkipBlank", "ON"}};

// clang-format off
const PolicyCase kPolicies[] = {
    {"UncollatedOneSidedByTheFilter", {}, 3, false, false, 3, false, {{"Copies", "3"}}},
    {"CollatedSentAgain", {}, 2, true, true, 1, false, {{"Copies", "1"}}},
    {"UncollatedTwoSidedSentAgainWithFillersKept", kDuplexSkip, 2, false, true, 1, true,
     {{"Copies", "1"}, {"QVSkipBlank", "OFF"}}},
    {"OneCopyLeavesTheBlankSkipAlone", kDuplexSkip, 1, true, false, 1, false, {{"Copies", "1"}}},
    {"CopiesAndCollateFromTheSettings", {{"Copies", "2"}, {"Collate", "ON"}}, 0, std::nullopt,
     true, 1, false, {{"Copies", "1"}}},
    {"RequestOverridesTheCollateSetting", {{"Collate", "ON"}}, 2, false, false, 2, false,
     {{"Copies", "2"}}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, JobPolicy, testing::ValuesIn(kPolicies),
                         [](const testing::TestParamInfo<PolicyCase>& info) {
                             return std::string(info.param.name);
                         });

struct StreamCase {
    const char* name;
    std::string stream;  // {W} stands for the paper's raster width
    StreamEnd end;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class JobStream : public testing::TestWithParam<StreamCase> {};

// Every page of a good stream reaches the filter; a bad one stops the reading with the reason.
TEST_P(JobStream, EndsAsTheStreamSays) {
    const StreamCase& c = GetParam();
    qvtest::ModelRoot root;
    // Start needs a filter in the model's folder, so the built one is linked there first.
    std::filesystem::create_symlink(QV_RASTERFILTER, root.inf() + "/rasterfilter");
    ModelData model;
    std::string error;
    ASSERT_EQ(LoadModelData(root.root(), "pw5100", model, error), 0) << error;
    qvtest::TempDir dir;
    const int output = open(dir.File("job").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(output, 0);
    RunRequest request;
    request.changes = {{"PageSize", "A5"}};
    request.outputFd = output;
    JobRunner runner;
    ASSERT_EQ(runner.Start(model, request, error), 0) << error;
    std::string stream = c.stream;
    // The limit depends on the paper, so the width is filled in after Start, one more than
    // allowed. No pixels follow that header, so TooWide instead of CutShort shows that the width
    // is checked before the data.
    if (const std::size_t at = stream.find("{W}"); at != std::string::npos) {
        stream.replace(at, 3, std::to_string(runner.paperWidth() + 1));
    }
    const int input = dir.OpenBytes("pages", stream);
    int pagesDone = 0;
    const StreamEnd end = runner.ReadPages(
        input, [] { return false; }, [&](int n) { pagesDone = n; }, error);
    close(input);
    EXPECT_EQ(end, c.end) << error;
    // The error text is empty exactly when the stream ended well.
    EXPECT_EQ(error.empty(), c.end == StreamEnd::Done) << error;
    std::string messages;
    // Ends the run in good cases too, while the output is still open.
    runner.Cancel(messages);
    close(output);
    // The bad streams fail within their first page, so no page is reported as done.
    EXPECT_EQ(pagesDone, c.end == StreamEnd::Done ? 2 : 0);
}

// Both pages hold two pixels of three bytes, six in all, and follow each other without a gap. The
// second header has a comment and its numbers on one line.
const std::string kTwoSmallPages = "P6\n2 1\n255\n" + std::string(6, '\x80') +
                                   "P6 # a comment\n1 2 255\n" + std::string(6, '\x10');

// SixteenBit carries the full six bytes of its pixel, so it fails for its 65535 and not for
// missing data. CutShort has 7 of the 12 bytes that 2 by 2 pixels need.
const StreamCase kStreams[] = {
    {"TwoPages", kTwoSmallPages, StreamEnd::Done},
    {"NotPpm", "P5\n2 1\n255\n\x80\x80", StreamEnd::Malformed},
    {"SixteenBit", "P6\n1 1\n65535\n" + std::string(6, '\0'), StreamEnd::Malformed},
    {"WiderThanThePaper", "P6\n{W} 1\n255\n", StreamEnd::TooWide},
    {"CutShort", "P6\n2 2\n255\n" + std::string(7, '\x80'), StreamEnd::CutShort},
};

INSTANTIATE_TEST_SUITE_P(Cases, JobStream, testing::ValuesIn(kStreams),
                         [](const testing::TestParamInfo<StreamCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qvspool
