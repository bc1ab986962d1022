/*
 * Checks where CreateTempFile puts its file, how it names it, who may read it and when it refuses.
 * The folder comes from TMPDIR, which each test sets or removes before the call and the fixture
 * restores.
 */
#include "filter_base/copy_spool.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "tests/support/files.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

using qvtest::TempDir;

class TempFileTest : public testing::Test {
  protected:
    // The tests point TMPDIR where they need it; it is put back afterwards.
    const qvtest::ScopedEnv tmpdir_{"TMPDIR"};
};

// Used with regex_match, which has to cover the whole name, so extra characters on either side
// fail.
const std::regex kThirteenHexDigits("[0-9a-f]{13}");

TEST_F(TempFileTest, CreatesAPrivateFileInTmpdir) {
    TempDir dir;
    setenv("TMPDIR", dir.path().c_str(), 1);
    char path[1024];
    const int fd = CreateTempFile(path, sizeof path);
    ASSERT_GE(fd, 0);
    const std::string name = std::string(path).substr(dir.path().size() + 1);
    EXPECT_EQ(std::string(path), dir.path() + "/" + name);
    EXPECT_TRUE(std::regex_match(name, kThirteenHexDigits)) << name;
    struct stat info {};
    ASSERT_EQ(fstat(fd, &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(write(fd, "x", 1), 1);

    char second[1024];
    const int other = CreateTempFile(second, sizeof second);
    ASSERT_GE(other, 0);
    EXPECT_STRNE(path, second);
    close(fd);
    close(other);
}

TEST_F(TempFileTest, WithoutTmpdirUsesTmp) {
    unsetenv("TMPDIR");
    char path[1024];
    const int fd = CreateTempFile(path, sizeof path);
    ASSERT_GE(fd, 0);
    const std::string created(path);
    close(fd);
    // Removed by hand because no TempDir covers /tmp, and before the assertion below, which would
    // leave the test.
    unlink(path);
    ASSERT_EQ(created.rfind("/tmp/", 0), 0u) << created;
    EXPECT_TRUE(std::regex_match(created.substr(5), kThirteenHexDigits)) << created;
}

TEST_F(TempFileTest, FolderThatCannotHoldFilesFails) {
    TempDir dir;
    const std::string file = dir.File("plain");
    qvtest::WriteFile(file, "");
    for (const std::string& folder : {file, dir.File("missing")}) {
        setenv("TMPDIR", folder.c_str(), 1);
        char path[1024];
        EXPECT_EQ(CreateTempFile(path, sizeof path), -1) << folder;
    }
}

TEST_F(TempFileTest, NameThatDoesNotFitIsNotCutShort) {
    TempDir dir;
    setenv("TMPDIR", dir.path().c_str(), 1);
    // The name takes the folder, a slash and 13 digits; the buffer keeps a spare byte.
    const std::size_t fits = dir.path().size() + 1 + 13 + 2;
    char path[1024];
    const int fd = CreateTempFile(path, fits);
    ASSERT_GE(fd, 0);
    close(fd);
    // For a folder path of 15 characters, 15 + 1 + 13 + 2 = 31 bytes suffice and 30 must be
    // refused. The single file listed afterwards is the one from the first call.
    EXPECT_EQ(CreateTempFile(path, fits - 1), -1);
    EXPECT_EQ(dir.List().size(), 1u);
}

}  // namespace
