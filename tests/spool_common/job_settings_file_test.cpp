/*
 * Checks the settings file written for a single job: the model's stored settings with the job's
 * changes laid over them. The fixture loads the model data from a temporary model root, and the
 * written text is searched for the expected lines. Changes the model does not allow must be
 * refused with a reason and leave no file, and the stored settings must never be altered.
 */
#include "spool_common/job_settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "settings/param_table.h"
#include "settings/rc_file.h"
#include "tests/spool_common/model_fixture.h"
#include "tests/support/files.h"

namespace {

using qvspool::SettingChange;

class JobSettingsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_EQ(qvspool::LoadModelData(model.root(), "pw5100", data, error), 0) << error;
    }
    qvtest::ModelRoot model;
    qvspool::ModelData data;
};

TEST_F(JobSettingsFile, WritesTheStoredSettingsWithTheChanges) {
    // PageSize comes twice and the later A3 must win. MediaType is not among the changes, so its
    // Plain has to come from the stored settings.
    const std::vector<SettingChange> changes = {{"PageSize", "Letter"}, {"QVMonoColor", "Mono"},
                                                {"Copies", "3"},        {"Brightness", "-20"},
                                                {"QVSkipBlank", "ON"},  {"PageSize", "A3"}};
    const std::string path = model.root() + "/job.rc";
    std::string error;
    ASSERT_EQ(qvspool::WriteJobSettings(data, changes, path, error), 0) << error;
    EXPECT_EQ(qvtest::FileMode(path) & 0777, 0600u);

    const std::string text = qvtest::ReadFile(path);
    for (const char* line : {"PageSize=A3\n", "QVMonoColor=Mono\n", "Copies=3\n",
                             "Brightness=-20\n", "QVSkipBlank=ON\n", "MediaType=Plain\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
    // Searching backwards from position 0 can match at the very start alone, so the section line
    // must come first.
    EXPECT_EQ(text.rfind("[pw5100]\n", 0), 0u) << text;
}

TEST_F(JobSettingsFile, RefusesWhatTheModelDoesNotAllow) {
    struct Case {
        SettingChange change;
        const char* reason;
    };
    const Case cases[] = {
        {{"NoSuchKey", "1"}, "unknown setting"},
        {{"MediaType", "Inkjet"}, "not allowed on this model"},
        {{"MediaType", "Cardboard"}, "no such value"},
        {{"Copies", "1000"}, "out of range 1..999"},
        {{"Copies", "0"}, "out of range 1..999"},
        {{"Brightness", "five"}, "not a number"},
        {{"Copies", "2x"}, "not a number"},
    };
    // Shared by the cases: a file left behind by one would fail the later ones too.
    const std::string path = model.root() + "/job.rc";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change.first + "=" + c.change.second);
        std::string error;
        EXPECT_NE(qvspool::CheckSettingChange(data, c.change, error), 0);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // A valid change goes first, so a writer that stored changes as it checked them would
        // leave a file.
        const std::vector<SettingChange> changes = {{"PageSize", "Letter"}, c.change};
        EXPECT_NE(qvspool::WriteJobSettings(data, changes, path, error), 0);
        EXPECT_FALSE(qvtest::PathExists(path));
    }
    std::string error;
    // Glossy passes, so Inkjet was refused for its value and not because MediaType cannot be
    // changed.
    EXPECT_EQ(qvspool::CheckSettingChange(data, {"MediaType", "Glossy"}, error), 0) << error;
}

TEST_F(JobSettingsFile, StoredFileStaysUntouched) {
    const std::string stored = qvtest::ReadFile(data.settingsPath);
    std::string error;
    const std::vector<SettingChange> changes = {{"PageSize", "Letter"}};
    ASSERT_EQ(qvspool::WriteJobSettings(data, changes, model.root() + "/job.rc", error), 0);
    EXPECT_EQ(qvtest::ReadFile(data.settingsPath), stored);
}

}  // namespace
