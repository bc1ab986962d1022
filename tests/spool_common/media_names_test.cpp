// Paper names outside the model's own: PWG names made from the sheet size, and the names people
// type, found by size among the model's papers.

#include "spool_common/media_names.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/spool_common/model_fixture.h"

namespace qvspool {
namespace {

class MediaNames : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_EQ(LoadModelData(root_.root(), "pw5100", data_, error), 0) << error;
    }
    qvtest::ModelRoot root_;
    ModelData data_;
};

TEST_F(MediaNames, PaperSizesOfNamesFitTheModelsSheets) {
    const PaperSize* a4 = FindMedia(data_, "iso_a4_210x297mm");
    ASSERT_NE(a4, nullptr);
    EXPECT_EQ(a4->name, "A4");
    EXPECT_FALSE(a4->borderless) << "the sheet with borders comes first";
    double width = 0;
    double height = 0;
    EXPECT_TRUE(MediaSizeOfName("custom_photo_4x6in", width, height));
    EXPECT_DOUBLE_EQ(width, 288);
    EXPECT_DOUBLE_EQ(height, 432);
    EXPECT_TRUE(MediaSizeOfName("Na-Ledger", width, height));
    EXPECT_DOUBLE_EQ(width, 792);
    for (const char* wrong :
         {"iso_a4_210x297", "a4_210x297mm", "iso_a4_x297mm", "iso_a4_0x297mm", "x", ""}) {
        EXPECT_FALSE(MediaSizeOfName(wrong, width, height)) << wrong;
    }
}

// The standard name of a size where there is one, whatever the model calls the paper; the
// paper's own name and its size otherwise. Each name gives back the size in IPP's unit.
TEST_F(MediaNames, StandardAndSelfDescribingNames) {
    const struct {
        const char* paper;
        const char* pwg;
        int width;
        int length;
    } cases[] = {
        {"A4", "iso_a4_210x297mm", 21000, 29700},
        {"QvA4_B", "iso_a4_210x297mm", 21000, 29700},
        {"Letter", "na_letter_8.5x11in", 21590, 27940},
        {"Tabloid_S", "na_ledger_11x17in", 27940, 43180},
        {"Postcard", "jpn_hagaki_100x148mm", 10000, 14800},
        {"Env10", "na_number-10_4.125x9.5in", 10477, 24130},
        {"EnvYou2", "iso_c6_114x162mm", 11400, 16200},
        {"210x270mm", "om_210x270mm_209.9x269.88mm", 20990, 26988},
        {"195x270mm", "om_195x270mm_195.09x269.88mm", 19509, 26988},
        {"IndianLegal", "om_indianlegal_214.84x345.02mm", 21484, 34502},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.paper);
        const PaperSize* paper = data_.FindPaper(c.paper);
        ASSERT_NE(paper, nullptr);
        EXPECT_EQ(PwgMediaName(*paper), c.pwg);
        int width = 0;
        int length = 0;
        ASSERT_TRUE(MediaHundredthsOfName(c.pwg, width, length));
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(FindMedia(data_, c.pwg), paper->borderless ? data_.FindPaper("A4") : paper);
    }
}

TEST_F(MediaNames, ShortNamesOnlyOfTheModelsSizes) {
    const std::vector<std::string> names = ShortMediaNames(data_);
    for (const char* name : {"a4", "letter", "tabloid", "ledger", "4x6", "hagaki", "16k"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        EXPECT_NE(FindMedia(data_, name), nullptr) << name;
    }
    EXPECT_EQ(std::find(names.begin(), names.end(), "a7"), names.end());
    EXPECT_EQ(FindMedia(data_, "16k")->name, "195x270mm");
}

}  // namespace
}  // namespace qvspool
