/*
 * Checks how the files of one model become a ModelData record, and how model folders are listed.
 * Each test builds a scratch printers root with a copy of the pw5100 files, changes or removes
 * files there if its case needs that, and only then calls LoadModelData or ListModels, because the
 * results come from what is on disk at that moment. LoadModelData returns 0 and fills the record,
 * or returns another number. The tests then look settings and papers up by name and compare them
 * with the values written in the sample files.
 */
#include "spool_common/model_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "settings/param_table.h"
#include "tests/spool_common/model_fixture.h"
#include "tests/support/files.h"
#include "tests/support/settings_file.h"

namespace {

using qvspool::LoadModelData;
using qvspool::ModelData;

// Keeps the order of the choices, so comparing the result with a whole vector checks their order
// as well as their names.
std::vector<std::string> ValueNames(const qvspool::Setting& setting) {
    std::vector<std::string> names;
    for (const auto& choice : setting.choices) {
        names.push_back(choice.valueName);
    }
    return names;
}

TEST(ModelData, SettingsFollowTheFunctionListAndTheStoredFile) {
    qvtest::ModelRoot model;
    ModelData data;
    std::string error;
    ASSERT_EQ(LoadModelData(model.root(), "pw5100", data, error), 0) << error;

    const qvspool::Setting* media = data.Find("MediaType");
    ASSERT_NE(media, nullptr);
    const auto mediaNames = ValueNames(*media);
    // The table knows inkjet media; this model's function list does not enable them.
    EXPECT_EQ(std::count(mediaNames.begin(), mediaNames.end(), "Inkjet"), 0);
    // A count of exactly 1 also catches a choice that was added twice.
    EXPECT_EQ(std::count(mediaNames.begin(), mediaNames.end(), "Glossy"), 1);
    EXPECT_EQ(media->current, "Plain");
    EXPECT_EQ(media->option, "-md");

    const qvspool::Setting* copies = data.Find("Copies");
    ASSERT_NE(copies, nullptr);
    EXPECT_TRUE(copies->numeric);
    EXPECT_EQ(copies->minimum, 1);
    EXPECT_EQ(copies->maximum, 999);
    EXPECT_EQ(copies->current, "1");

    const qvspool::Setting* brightness = data.Find("Brightness");
    ASSERT_NE(brightness, nullptr);
    EXPECT_EQ(brightness->minimum, -20);
    EXPECT_EQ(brightness->maximum, 20);

    const qvspool::Setting* color = data.Find("QVMonoColor");
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(ValueNames(*color), (std::vector<std::string>{"Auto", "FullColor", "Mono"}));

    // Neither row is governed by the function list. The blank-page skip has an option, so it is
    // among the others with every item of the table; the language has none.
    EXPECT_EQ(data.Find("QVSkipBlank"), nullptr);
    EXPECT_EQ(data.Find("Language"), nullptr);
    // An assertion that ends the test, because the next lines index others[0] and must not run on
    // an empty vector.
    ASSERT_EQ(data.others.size(), 1u);
    // Addresses are compared, not contents: FindAny must return the element inside the record.
    // Further down it must give the same pointer as Find for Copies, so it covers both kinds of
    // setting.
    EXPECT_EQ(data.FindAny("QVSkipBlank"), &data.others[0]);
    EXPECT_EQ(ValueNames(data.others[0]), (std::vector<std::string>{"OFF", "ON"}));
    EXPECT_EQ(data.others[0].current, "OFF");
    EXPECT_EQ(data.FindAny("Language"), nullptr);
    EXPECT_EQ(data.FindAny("Copies"), copies);
}

TEST(ModelData, PapersCarryRasterSheetAndImageableArea) {
    qvtest::ModelRoot model;
    ModelData data;
    std::string error;
    ASSERT_EQ(LoadModelData(model.root(), "pw5100", data, error), 0) << error;

    struct Case {
        const char* name;
        // The four edges are positions on the sheet, not margin widths. A4 with an 18 point margin
        // has right 595 - 18 = 577 and top 842 - 18 = 824.
        int rasterWidth, rasterHeight, width, height, left, bottom, right, top;
        bool borderless;
    };
    // Raster and points describe the same sheet at 300 dots per inch: Letter is 612 / 72 = 8.5
    // inches wide, and 8.5 * 300 = 2550. The borderless A4 has the raster of plain A4, but its
    // imageable area is the whole sheet.
    const Case cases[] = {
        {"A4", 2480, 3508, 595, 842, 18, 18, 577, 824, false},
        {"QvA4_B", 2480, 3508, 595, 842, 0, 0, 595, 842, true},
        {"Letter", 2550, 3300, 612, 792, 18, 18, 594, 774, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qvspool::PaperSize* paper = data.FindPaper(c.name);
        ASSERT_NE(paper, nullptr);
        EXPECT_EQ(paper->rasterWidth, c.rasterWidth);
        EXPECT_EQ(paper->rasterHeight, c.rasterHeight);
        EXPECT_EQ(paper->widthPoints, c.width);
        EXPECT_EQ(paper->heightPoints, c.height);
        EXPECT_EQ(paper->left, c.left);
        EXPECT_EQ(paper->bottom, c.bottom);
        EXPECT_EQ(paper->right, c.right);
        EXPECT_EQ(paper->top, c.top);
        EXPECT_EQ(paper->borderless, c.borderless);
    }
    // Every enabled paper size of the sample model has its files' entries.
    EXPECT_EQ(data.papers.size(), data.Find("PageSize")->choices.size());
}

TEST(ModelData, StoredValuesAreRead) {
    qvtest::ModelRoot model;
    // Must come before LoadModelData, which takes the current values from this file.
    qvtest::WriteFile(
        model.inf() + "/qvpw5100rc",
        qvtest::SettingsText(
            "pw5100", {{"PageSize", "Letter"}, {"Brightness", "-7"}, {"QVSkipBlank", "ON"}}));
    ModelData data;
    std::string error;
    ASSERT_EQ(LoadModelData(model.root(), "pw5100", data, error), 0) << error;
    EXPECT_EQ(data.Find("PageSize")->current, "Letter");
    EXPECT_EQ(data.Find("Brightness")->current, "-7");
    // Needs FindAny, as this setting is not governed by the function list and Find gives null for
    // it.
    EXPECT_EQ(data.FindAny("QVSkipBlank")->current, "ON");
}

// Each reading works on a record of its own: two models read over and over from several threads
// at once each keep their own stored settings.
TEST(ModelData, ModelsReadAtTheSameTimeKeepTheirOwnSettings) {
    // Both roots hold a model of the same name, so only the root path tells the two readings
    // apart.
    qvtest::ModelRoot letter;
    qvtest::ModelRoot a4;
    qvtest::WriteFile(
        letter.inf() + "/qvpw5100rc",
        qvtest::SettingsText("pw5100", {{"PageSize", "Letter"}, {"Brightness", "-7"}}));
    qvtest::WriteFile(a4.inf() + "/qvpw5100rc",
                      qvtest::SettingsText("pw5100", {{"PageSize", "A4"}, {"Brightness", "3"}}));
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Neighbouring threads start on different models and each thread alternates. Over
                // 4 * 25 = 100 readings, each model is read 50 times.
                const bool isLetter = (t + round) % 2 == 0;
                ModelData data;
                std::string error;
                // A failed load is counted first, and the short circuit keeps the lookups away
                // from a record that was not filled.
                if (LoadModelData((isLetter ? letter : a4).root(), "pw5100", data, error) != 0 ||
                    data.Find("PageSize")->current != (isLetter ? "Letter" : "A4") ||
                    data.Find("Brightness")->current != (isLetter ? "-7" : "3") ||
                    data.Find("Copies")->maximum <= data.Find("Copies")->minimum) {
                    ++wrong;
                }
            }
        });
    }
    // The threads use the roots and the counter by reference, so they must end before the counter
    // is read and the roots go.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ModelData, RefusesBadNamesAndMissingFiles) {
    qvtest::ModelRoot model;
    ModelData data;
    std::string error;
    // Empty, the parent folder, two names with a slash, and one of 33 characters: none of them may
    // be taken as a model name.
    for (const char* name :
         {"", "..", "../pw5100", "pw5100/inf", "a-model-name-longer-than-31-chars"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(LoadModelData(model.root(), name, data, error), 0);
    }
    EXPECT_NE(LoadModelData(model.root(), "pw9999", data, error), 0);
    // The folder and function list are still there, so this shows that the settings file is
    // required too, and that the error names it.
    std::filesystem::remove(model.inf() + "/qvpw5100rc");
    EXPECT_NE(LoadModelData(model.root(), "pw5100", data, error), 0);
    EXPECT_NE(error.find("qvpw5100rc"), std::string::npos) << error;
}

TEST(ModelData, ListsModelFoldersWithAFunctionList) {
    qvtest::ModelRoot model;
    // This folder has no function list and must be left out. For pw2000 the list alone is enough,
    // and the result is in name order although pw2000 is made after pw5100.
    std::filesystem::create_directories(model.root() + "/empty/inf");
    std::filesystem::create_directories(model.root() + "/pw2000/inf");
    qvtest::WriteFile(model.root() + "/pw2000/inf/qvpw2000func", "[SelectionItem]\n");
    EXPECT_EQ(qvspool::ListModels(model.root()), (std::vector<std::string>{"pw2000", "pw5100"}));
    // A root that does not exist gives an empty list.
    EXPECT_TRUE(qvspool::ListModels(model.root() + "/nowhere").empty());
}

}  // namespace
