// The settings of a CUPS job: stored settings, then the queue's defaults, then the job's options.

#include "cups/job_request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/cups/cups_support.h"

namespace cupstest {
namespace {

using qvcups::BuildJobRequest;
using qvcups::JobRequest;
using qvcups::PpdOption;

// Gives both parameterised suites below the same ground: the printers root is built and the model
// loaded again for each test, so a request starts from the stored settings in data_ and nothing
// carries over between cases.
class JobRequestTest : public testing::Test {
  protected:
    void SetUp() override {
        root_ = MakePrintersRoot(dir_.path());
        std::string error;
        // A fatal failure here makes GoogleTest skip the test body, so no case runs
        // BuildJobRequest on data that did not load.
        ASSERT_EQ(qvspool::LoadModelData(root_, kModel, data_, error), 0) << error;
    }
    TempDir dir_;
    std::string root_;
    qvspool::ModelData data_;
};

// The value the request ends with for a key; nullopt when it does not change the key.
std::optional<std::string> Final(const JobRequest& request, const std::string& key) {
    std::optional<std::string> value;
    // The changes are an ordered list in which a key may occur more than once, and the later entry
    // wins. The loop therefore runs to the end instead of stopping at the first match: with Gray
    // from the queue and RGB from the job, the answer for QVMonoColor has to be FullColor.
    for (const auto& [k, v] : request.changes) {
        if (k == key) {
            value = v;
        }
    }
    return value;
}

struct RequestCase {
    const char* name;
    std::vector<PpdOption> queueDefaults;
    std::vector<PpdOption> jobOptions;
    // Keys here are the model's setting names, not the PPD's: ColorModel is looked up as
    // QVMonoColor, Duplex as QVDuplex. nullopt demands that the request leaves the key alone.
    // Changes to keys not listed go unchecked.
    std::vector<std::pair<std::string, std::optional<std::string>>> expected;
    // The bare digits, without the Custom. prefix; empty when the case sets no key.
    std::string holdKey;
    // When no option names a paper this is A4, which comes from the stored settings, since the
    // request then holds no PageSize change.
    std::string paper;  // SelectedPaper
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RequestCase; failures then show the case name instead of a dump of the struct.
void PrintTo(const RequestCase& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from JobRequestTest.
class JobRequestCases : public JobRequestTest, public testing::WithParamInterface<RequestCase> {};

TEST_P(JobRequestCases, SettingsComeOutInOrder) {
    const RequestCase& c = GetParam();
    JobRequest request;
    std::string error;
    ASSERT_EQ(BuildJobRequest(data_, c.queueDefaults, c.jobOptions, request, error), 0) << error;
    for (const auto& [key, value] : c.expected) {
        // Both sides are optionals, so an absent key equals nullopt and differs from a key set to
        // an empty string.
        EXPECT_EQ(Final(request, key), value) << key;
    }
    EXPECT_EQ(request.holdKey, c.holdKey);
    EXPECT_EQ(qvcups::SelectedPaper(data_, request), c.paper);
    // One copy of each page until the filter's copy policy decides.
    EXPECT_EQ(request.changes.back(), (qvspool::SettingChange{"Collate", "OFF"}));
    // Holds even where the job asks otherwise: one case passes Copies=5 and Collate=ON and must
    // still end with 1 and OFF.
    EXPECT_EQ(Final(request, "Copies"), "1");
}

// PageSize beats PageRegion whichever comes first in the list: A5 before Letter gives A5, Legal
// before Letter gives Letter. Quality is translated, so cupsPrintQuality=High and print-quality=5
// both end as QVResolution=Fine, the latter over a queue default of Draft. Numbers lose the
// Custom. prefix and a plus sign: Custom.+20 becomes 20, Custom.-5 becomes -5. The case names
// become test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobRequestCases,
    testing::Values(
        RequestCase{"StoredOnly", {}, {}, {{"PageSize", std::nullopt}}, "", "A4"},
        RequestCase{"QueueDefaults",
                    {{"PageSize", "A5"},
                     {"PageRegion", "Letter"},
                     {"ColorModel", "Gray"},
                     {"cupsPrintQuality", "High"},
                     {"Duplex", "DuplexTumble"}},
                    {},
                    {{"PageSize", "A5"},
                     {"QVMonoColor", "Mono"},
                     {"QVResolution", "Fine"},
                     {"QVDuplex", "DuplexTumble"}},
                    "",
                    "A5"},
        RequestCase{"JobOptionsWinOverQueueDefaults",
                    {{"ColorModel", "Gray"}, {"MediaType", "Thick"}},
                    {{"ColorModel", "RGB"}, {"MediaType", "Label"}, {"InputSlot", "Tray2"}},
                    {{"QVMonoColor", "FullColor"}, {"MediaType", "Label"}, {"InputSlot", "Tray2"}},
                    "",
                    "A4"},
        RequestCase{
            "IppNamesAndOtherJobInformationAreLeftToCups",
            {{"ColorModel", "Gray"}},
            {{"print-color-mode", "color"},
             {"media", "A3"},
             {"sides", "two-sided-long-edge"},
             {"job-uuid", "urn:uuid:1"},
             {"Copies", "5"},
             {"Collate", "ON"},
             {"QVMonoColor", "FullColor"}},
            {{"QVMonoColor", "Mono"}, {"PageSize", std::nullopt}, {"QVDuplex", std::nullopt}},
            "",
            "A4"},
        RequestCase{"PrintQualityStandsForCupsPrintQuality",
                    {{"cupsPrintQuality", "Draft"}},
                    {{"print-quality", "5"}},
                    {{"QVResolution", "Fine"}},
                    "",
                    "A4"},
        RequestCase{"NumbersPlainOrCustom",
                    {{"Brightness", "Custom.-5"}},
                    {{"Contrast", "7"}, {"Saturation", "Custom.+20"}},
                    {{"Brightness", "-5"}, {"Contrast", "7"}, {"Saturation", "20"}},
                    "",
                    "A4"},
        RequestCase{"SettingsTheFunctionListDoesNotGovern",
                    {{"QVSkipBlank", "OFF"}},
                    {{"QVSkipBlank", "ON"}},
                    {{"QVSkipBlank", "ON"}},
                    "",
                    "A4"},
        RequestCase{
            "HoldKey", {{"QVHoldKey", "None"}}, {{"QVHoldKey", "Custom.4711"}}, {}, "4711", "A4"},
        RequestCase{"PageRegionAloneIsThePageSize",
                    {},
                    {{"PageRegion", "Legal"}},
                    {{"PageSize", "Legal"}},
                    "",
                    "Legal"},
        RequestCase{"PageSizeWinsOverPageRegion",
                    {},
                    {{"PageRegion", "Legal"}, {"PageSize", "Letter"}},
                    {{"PageSize", "Letter"}},
                    "",
                    "Letter"}),
    [](const testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    std::vector<PpdOption> queueDefaults;
    std::vector<PpdOption> jobOptions;
    // The whole message, compared for equality, so a change of wording in BuildJobRequest has to
    // be repeated here.
    std::string error;
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// A fixture of its own because a parameterised fixture has one parameter type.
class JobRequestRefusals : public JobRequestTest,
                           public testing::WithParamInterface<RefusalCase> {};

// A value the model does not offer is never printed as something else.
TEST_P(JobRequestRefusals, UnsupportedValueIsAnError) {
    const RefusalCase& c = GetParam();
    JobRequest request;
    std::string error;
    // Any nonzero result counts as refusal. What the request holds after a failure is not checked,
    // so callers get no promise about it from this test.
    EXPECT_NE(BuildJobRequest(data_, c.queueDefaults, c.jobOptions, request, error), 0);
    EXPECT_EQ(error, c.error);
}

// The values sit just past a limit where there is one: 21 against -20..20, nine digits against a
// key of at most eight. Mono is refused for ColorModel although Gray ends as QVMonoColor=Mono,
// because an option takes the PPD's choice names. The message quotes the value as given, Custom.
// included. A bad queue default fails the request even with no job options, and its message starts
// with "queue default: " to tell it from a bad job option.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobRequestRefusals,
    testing::Values(
        RefusalCase{"UnknownChoice",
                    {},
                    {{"MediaType", "Cardboard"}},
                    "unsupported value \"Cardboard\" for MediaType: no such value"},
        RefusalCase{"ModelNameOfARenamedChoice",
                    {},
                    {{"ColorModel", "Mono"}},
                    "unsupported value \"Mono\" for ColorModel"},
        RefusalCase{"NoAutomaticColourInThePpd",
                    {},
                    {{"ColorModel", "Auto"}},
                    "unsupported value \"Auto\" for ColorModel"},
        RefusalCase{"NumberOutOfRange",
                    {},
                    {{"Brightness", "Custom.21"}},
                    "unsupported value \"Custom.21\" for Brightness: out of range -20..20"},
        RefusalCase{"NotANumber",
                    {},
                    {{"Brightness", "bright"}},
                    "unsupported value \"bright\" for Brightness: not a number"},
        RefusalCase{"HoldKeyNotDigits",
                    {},
                    {{"QVHoldKey", "Custom.47a1"}},
                    "unsupported value \"Custom.47a1\" for QVHoldKey: the key is 1 to 8 digits"},
        RefusalCase{
            "HoldKeyTooLong",
            {},
            {{"QVHoldKey", "Custom.123456789"}},
            "unsupported value \"Custom.123456789\" for QVHoldKey: the key is 1 to 8 digits"},
        RefusalCase{"PrintQualityOutOfRange",
                    {},
                    {{"print-quality", "7"}},
                    "unsupported value \"7\" for print-quality"},
        RefusalCase{"OtherResolution",
                    {},
                    {{"Resolution", "600dpi"}},
                    "unsupported value \"600dpi\" for Resolution"},
        RefusalCase{"BrokenQueueDefault",
                    {{"InputSlot", "Tray9"}},
                    {},
                    "queue default: unsupported value \"Tray9\" for InputSlot: no such value"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cupstest
