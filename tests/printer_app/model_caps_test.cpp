// The sample model's capabilities as the printer application offers them, and the way from a
// job's IPP choices back to settings-file changes.

#include "printer_app/model_caps.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "spool_common/media_names.h"
#include "spool_common/model_data.h"

namespace qvapp {
namespace {

// Each test starts from its own freshly loaded sample model and the capabilities built from it, so
// no test sees another's changes. The tests compare these two members with each other or with
// fixed lists, and the job test feeds the capabilities back into the conversion to settings.
class ModelCapsTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        // The model data must load first because the capabilities are built from it. A failed
        // assertion here ends the set-up, and GoogleTest then skips the test body, so no test runs
        // on half-filled members.
        ASSERT_EQ(qvspool::LoadModelData(QV_APP_PRINTERS_ROOT, "pw5100", data_, error), 0) << error;
        ASSERT_EQ(BuildModelCaps(data_, caps_, error), 0) << error;
    }
    // Keeps the order of the choices, so comparing the result with a list checks the order as well
    // as the content.
    static std::vector<std::string> Keywords(const std::vector<KeywordChoice>& choices) {
        std::vector<std::string> keywords;
        for (const KeywordChoice& c : choices) {
            keywords.push_back(c.keyword);
        }
        return keywords;
    }
    qvspool::ModelData data_;
    ModelCaps caps_;
};

TEST_F(ModelCapsTest, EveryPaperIsOfferedWithItsSizeAndMargins) {
    for (const qvspool::PaperSize& paper : data_.papers) {
        SCOPED_TRACE(paper.name);
        const std::string name = qvspool::PwgMediaName(paper);
        EXPECT_NE(std::find(caps_.mediaNames.begin(), caps_.mediaNames.end(), name),
                  caps_.mediaNames.end());
        // The name alone is not enough to find the entry: a bordered and a borderless paper can
        // share one size name, as letter does, and they differ in margins.
        const auto media = std::find_if(caps_.media.begin(), caps_.media.end(), [&](auto& m) {
            return m.pwgName == name && m.borderless == paper.borderless;
        });
        ASSERT_NE(media, caps_.media.end());
        // Sizes within a point of the sheet, margins from the imageable area.
        EXPECT_NEAR(media->width, paper.widthPoints * 2540.0 / 72, 36);
        // Points become hundredths of a millimetre by 2540/72, about 35.3 per point, so a
        // tolerance of 36 allows one point. A length of 842 points gives 29704, which accepts the
        // 29700 of A4.
        EXPECT_NEAR(media->length, paper.heightPoints * 2540.0 / 72, 36);
        if (paper.borderless) {
            EXPECT_EQ(media->left + media->right + media->top + media->bottom, 0);
        } else {
            EXPECT_NEAR(media->left, paper.left * 2540.0 / 72, 1);
            EXPECT_NEAR(media->bottom, paper.bottom * 2540.0 / 72, 1);
            // The right and top values are positions measured from the left and bottom edges, so
            // the margin is what remains of the sheet. On a sheet 595 points wide, a right value
            // of 583 leaves 12 points, or about 423 hundredths of a millimetre.
            EXPECT_NEAR(media->right, (paper.widthPoints - paper.right) * 2540.0 / 72, 1);
            EXPECT_NEAR(media->top, (paper.heightPoints - paper.top) * 2540.0 / 72, 1);
        }
    }
}

// The names table's media names are the ones libcups gives IPP clients: its standard name of
// the size where it has one, with the same size; a name of the driver's own elsewhere.
TEST_F(ModelCapsTest, MediaNamesAgreeWithLibcups) {
    // With an empty paper list the loop would check nothing and the test would still pass.
    ASSERT_FALSE(data_.papers.empty());
    for (const qvspool::PaperSize& paper : data_.papers) {
        SCOPED_TRACE(paper.name);
        const std::string name = qvspool::PwgMediaName(paper);
        const pwg_media_t* standard = pwgMediaForSize(PWG_FROM_POINTS(paper.widthPoints),
                                                      PWG_FROM_POINTS(paper.heightPoints));
        ASSERT_NE(standard, nullptr);
        ASSERT_NE(standard->pwg, nullptr);
        // For a size that matches no standard one, libcups makes up a name starting with
        // "custom_".
        if (std::string_view(standard->pwg).starts_with("custom_")) {
            EXPECT_TRUE(name.starts_with("om_")) << name;
        } else {
            EXPECT_EQ(name, standard->pwg);
        }
        // libcups keeps made-up sizes in one buffer per thread, which this lookup may overwrite,
        // so the checks on the earlier result have to come before it.
        const pwg_media_t* named = pwgMediaForPWG(name.c_str());
        ASSERT_NE(named, nullptr) << name;
        int width = 0;
        int length = 0;
        ASSERT_TRUE(qvspool::MediaHundredthsOfName(name, width, length)) << name;
        // Both readings come from the same name, so they must agree exactly, with no tolerance for
        // rounding from points.
        EXPECT_EQ(width, named->width) << name;
        EXPECT_EQ(length, named->length) << name;
    }
}

TEST_F(ModelCapsTest, ChoicesFollowTheFunctionList) {
    // Trays 3 to 5 and the inkjet media are not enabled for this model.
    EXPECT_EQ(Keywords(caps_.sources),
              (std::vector<std::string>{"auto", "tray-1", "tray-2", "by-pass-tray", "manual"}));
    const std::vector<std::string> types = Keywords(caps_.types);
    EXPECT_EQ(types.size(), 14u);
    EXPECT_EQ(types.front(), "stationery");
    EXPECT_EQ(std::count(types.begin(), types.end(), "stationery-inkjet"), 0);
    EXPECT_NE(std::count(types.begin(), types.end(), "quorvel-plainhagakicom"), 0);
    // Stops the test here on a wrong count, since the next lines index into the list.
    ASSERT_EQ(caps_.qualities.size(), 3u);
    EXPECT_EQ(caps_.qualities[0].value, "Draft");
    // IPP numbers print quality 3 for draft, 4 for normal and 5 for high, so the list runs from
    // draft up to high.
    EXPECT_EQ(caps_.qualities[2].quality, 5);
    EXPECT_EQ(Keywords(caps_.colorModes),
              (std::vector<std::string>{"auto", "color", "monochrome"}));
    EXPECT_EQ(Keywords(caps_.sides), (std::vector<std::string>{"one-sided", "two-sided-short-edge",
                                                               "two-sided-long-edge"}));
    EXPECT_TRUE(caps_.copiesSetting);
    EXPECT_EQ(caps_.copiesMin, 1);
    EXPECT_EQ(caps_.copiesMax, 999);
}

TEST_F(ModelCapsTest, DefaultsComeFromTheStoredSettings) {
    // A negative index turns into a huge one in the cast, and at() then throws, which fails the
    // test instead of reading outside the list.
    const MediaSize& media = caps_.media.at(static_cast<std::size_t>(caps_.defaultMedia));
    EXPECT_EQ(media.paper, "A4");
    EXPECT_FALSE(media.borderless);
    EXPECT_EQ(caps_.defaultSource, "auto");
    EXPECT_EQ(caps_.defaultType, "stationery");
    EXPECT_EQ(caps_.defaultQuality, 4);
    EXPECT_EQ(caps_.defaultColorMode, "auto");
    EXPECT_EQ(caps_.defaultSides, "one-sided");
    EXPECT_EQ(caps_.defaultCopies, 1);
}

struct JobCase {
    const char* name;
    // Filled by position below: size name, width, length, borderless, source, type, quality,
    // colour mode, sides, copies. An empty string or 0 leaves a choice unset, and it then yields
    // no change.
    JobRequest request;
    // Expected changes in order, or the start of the error message.
    std::vector<qvspool::SettingChange> changes;
    // Null means the request must succeed; otherwise the changes are not looked at.
    const char* error;
};

TEST_F(ModelCapsTest, JobChoicesBecomeSettings) {
    // The changes come in a fixed order that is not the request's: in the full case quality 3
    // precedes colour and sides in the request, yet its Draft resolution follows both in the
    // changes.
    const JobCase cases[] = {
        {"PlainA4",
         {"iso_a4_210x297mm", 0, 0, false, "", "", 0, "", "", 0},
         {{"PageSize", "A4"}},
         nullptr},
        {"BorderlessLetter",
         {"na_letter_8.5x11in", 0, 0, true, "", "", 0, "", "", 0},
         {{"PageSize", "QvLetter_B"}},
         nullptr},
        // B4 has no borderless paper: the bordered one is used.
        {"BorderlessB4",
         {"jis_b4_257x364mm", 0, 0, true, "", "", 0, "", "", 0},
         {{"PageSize", "B4_S"}},
         nullptr},
        // By size alone, within a millimetre.
        {"SizeOnly",
         {"", 21000, 29750, false, "", "", 0, "", "", 0},
         {{"PageSize", "A4"}},
         nullptr},
        {"Everything",
         {"iso_a5_148x210mm", 0, 0, false, "by-pass-tray", "cardstock", 3, "monochrome",
          "two-sided-short-edge", 3},
         {{"PageSize", "A5"},
          {"InputSlot", "MPTray"},
          {"MediaType", "Thicker"},
          {"QVMonoColor", "Mono"},
          {"QVDuplex", "DuplexTumble"},
          {"QVResolution", "Draft"},
          {"Copies", "3"}},
         nullptr},
        {"UnknownSize",
         {"iso_a0_841x1189mm", 0, 0, false, "", "", 0, "", "", 0},
         {},
         "The media size 'iso_a0_841x1189mm'"},
        {"TrayNotOnThisModel",
         {"iso_a4_210x297mm", 0, 0, false, "tray-3", "", 0, "", "", 0},
         {},
         "The media-source 'tray-3'"},
        {"InkjetPaper",
         {"iso_a4_210x297mm", 0, 0, false, "", "stationery-inkjet", 0, "", "", 0},
         {},
         "The media-type 'stationery-inkjet'"},
        {"BiLevel",
         {"iso_a4_210x297mm", 0, 0, false, "", "", 0, "bi-level", "", 0},
         {},
         "The print-color-mode 'bi-level'"},
    };
    for (const JobCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<qvspool::SettingChange> changes;
        const MediaSize* media = nullptr;
        std::string error;
        const int status = JobSettingChanges(caps_, c.request, changes, media, error);
        if (c.error != nullptr) {
            EXPECT_NE(status, 0);
            EXPECT_TRUE(error.starts_with(c.error)) << error;
            // A refused case lists no changes, so going on would call front() on an empty vector.
            continue;
        }
        ASSERT_EQ(status, 0) << error;
        EXPECT_EQ(changes, c.changes);
        ASSERT_NE(media, nullptr);
        // The page size is the first change in each accepted case, so this ties the returned media
        // entry to the paper written to the settings. For borderless B4 both must be the bordered
        // "B4_S".
        EXPECT_EQ(media->paper, c.changes.front().second);
    }
}

}  // namespace
}  // namespace qvapp
