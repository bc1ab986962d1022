// The debug log: append-only, private, never through a symbolic link.
#include "settings/debug_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>

#include "settings/debug_log_file.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

using qvtest::ChildResult;
using qvtest::RunInChild;

namespace {

using qvtest::FileMode;
using qvtest::TempDir;

// Checks how the debug log creates, extends and refuses files, and how it ends the process when it
// cannot write. LogTo turns printf-style arguments into the va_list that WriteDebugLog takes, and
// its format attribute lets the compiler check them. The first call opens the file through the
// caller's pointer and later calls reuse it, so the caller has to close it. Cases that end the
// process run in a child, whose exit status and output the test then reads.
int LogTo(std::FILE** ppLog, const std::string& path, const char* pszFormat, ...)
    __attribute__((format(printf, 3, 4)));

int LogTo(std::FILE** ppLog, const std::string& path, const char* pszFormat, ...) {
    std::va_list args;
    va_start(args, pszFormat);
    const int nWritten = WriteDebugLog(ppLog, path.c_str(), pszFormat, args);
    va_end(args);
    return nWritten;
}

// Closes the log when the test ends, also when a failed ASSERT leaves it early.
struct LogFile {
    std::FILE* fp = nullptr;
    ~LogFile() {
        if (fp != nullptr) {
            std::fclose(fp);
        }
    }
};

// The umask belongs to the whole process, so the old one is put back at the end of the scope and
// later tests are not affected.
class UmaskZero {
  public:
    UmaskZero() : saved_(umask(0)) {}
    ~UmaskZero() { umask(saved_); }
    UmaskZero(const UmaskZero&) = delete;
    UmaskZero& operator=(const UmaskZero&) = delete;

  private:
    mode_t saved_;
};

TEST(DebugLog, FixedPath) {
    EXPECT_STREQ(kDebugLogPath, "/tmp/qv_lprng_debuglog.txt");
}

TEST(DebugLog, CreatesAPrivateFileAndAppendsFormattedText) {
    TempDir dir;
    const std::string path = dir.File("log.txt");
    // With no bits masked out, the 0600 checked below is the mode the log itself asks for and not
    // the result of a strict umask.
    UmaskZero anyone_may_write;
    LogFile log;
    // The count is that of the formatted text: "job 7: " is 7 characters, "start" 5 and the line
    // end 1, together 13.
    EXPECT_EQ(LogTo(&log.fp, path, "job %d: %s\n", 7, "start"), 13);
    ASSERT_NE(log.fp, nullptr);
    EXPECT_EQ(FileMode(path) & 07777, 0600u);
    EXPECT_TRUE(S_ISREG(FileMode(path)));
    // Flushed at once: the text is in the file while the log is still open.
    EXPECT_EQ(qvtest::ReadFile(path), "job 7: start\n");
    std::FILE* pFirst = log.fp;
    EXPECT_EQ(LogTo(&log.fp, path, "%s", "second\n"), 7);
    EXPECT_EQ(log.fp, pFirst);  // the open file is kept
    EXPECT_EQ(qvtest::ReadFile(path), "job 7: start\nsecond\n");
    // Programs started by this process must not inherit the open log.
    EXPECT_EQ(fcntl(fileno(log.fp), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(DebugLog, KeepsExistingContentAndMode) {
    TempDir dir;
    const std::string path = dir.WriteFile("log.txt", "old line\n");
    // Differs from the 0600 of a new log, so a mode reset on opening would show.
    chmod(path.c_str(), 0640);
    LogFile log;
    LogTo(&log.fp, path, "new line\n");
    EXPECT_EQ(qvtest::ReadFile(path), "old line\nnew line\n");
    EXPECT_EQ(FileMode(path) & 07777, 0640u);
}

TEST(DebugLog, TwoProcessesAppendToOneFile) {
    TempDir dir;
    const std::string path = dir.File("log.txt");
    LogFile log;
    LogTo(&log.fp, path, "first process, line 1\n");
    // The child starts with a null pointer and so opens the file for itself, with its own
    // position, instead of sharing the parent's stream.
    const ChildResult child = RunInChild([&] {
        std::FILE* pChildLog = nullptr;
        LogTo(&pChildLog, path, "second process\n");
    });
    EXPECT_EQ(child.exitStatus, 0);
    // The first process's log is still open and writes after the second's line.
    LogTo(&log.fp, path, "first process, line 2\n");
    // The parent's first line ends at byte 22. Without append mode its second line would start
    // there and overwrite the child's.
    EXPECT_EQ(qvtest::ReadFile(path),
              "first process, line 1\nsecond process\nfirst process, line 2\n");
}

struct RefusedCase {
    const char* pszWhat;
    bool bTargetExists;
};

TEST(DebugLog, RefusesASymbolicLink) {
    // The dangling link matters because an open that creates files would follow it and make the
    // target.
    for (const RefusedCase& c :
         {RefusedCase{"link to a file", true}, RefusedCase{"dangling link", false}}) {
        SCOPED_TRACE(c.pszWhat);
        TempDir dir;
        const std::string target = dir.File("victim");
        if (c.bTargetExists) {
            dir.WriteFile("victim", "keep\n");
        }
        const std::string path = dir.File("log.txt");
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);

        const ChildResult child = RunInChild([&] {
            std::FILE* pLog = nullptr;
            LogTo(&pLog, path, "planted\n");
        });
        EXPECT_EQ(child.exitStatus, 1);
        EXPECT_EQ(child.out, "\n!!! log file open error.!!! [" + path + "]\n");
        if (c.bTargetExists) {
            EXPECT_EQ(qvtest::ReadFile(target), "keep\n");
        } else {
            EXPECT_FALSE(std::filesystem::exists(target));
        }
    }
}

TEST(DebugLog, OpenFailureEndsTheProcess) {
    TempDir dir;
    // The folder "missing" is never created, so opening the log fails even where the user may
    // write.
    const std::string path = dir.File("missing/log.txt");
    const ChildResult child = RunInChild([&] {
        std::FILE* pLog = nullptr;
        LogTo(&pLog, path, "x\n");
    });
    EXPECT_EQ(child.exitStatus, 1);
    EXPECT_EQ(child.out, "\n!!! log file open error.!!! [" + path + "]\n");
}

TEST(DebugLog, WriteFailureEndsTheProcess) {
    // This device can be opened but refuses the data with "no space left", which reaches the write
    // error and not the open error.
    if (access("/dev/full", W_OK) != 0) {
        GTEST_SKIP() << "no /dev/full";
    }
    const ChildResult child = RunInChild([] {
        std::FILE* pLog = nullptr;
        LogTo(&pLog, "/dev/full", "x\n");
    });
    EXPECT_EQ(child.exitStatus, 1);
    EXPECT_EQ(child.out, "\n!!! log file write error.!!! [/dev/full]\n");
}

// The real entry point writes to the fixed path; only run where no log exists yet, and
// remove the one it made.
TEST(DebugLog, EntryPointWritesTheFixedFile) {
    struct stat st {};
    // lstat also finds a dangling link, which stat would report as absent.
    if (lstat(kDebugLogPath, &st) == 0) {
        GTEST_SKIP() << kDebugLogPath << " exists already";
    }
    const ChildResult child = RunInChild([] {
        DebugLog("entry %d\n", 1);
        DebugLog("%s\n", "entry 2");
    });
    // Content and mode are read before the file is removed, and the checks come after, so a failed
    // one leaves no log behind to make the next run skip.
    const std::string content = qvtest::ReadFile(kDebugLogPath);
    const mode_t mode = FileMode(kDebugLogPath);
    unlink(kDebugLogPath);
    EXPECT_EQ(child.exitStatus, 0);
    EXPECT_EQ(child.out, "");
    EXPECT_EQ(content, "entry 1\nentry 2\n");
    // Only the bits for group and others are checked, since the umask of the test run still
    // applies here.
    EXPECT_EQ(mode & 0077, 0u);
}

}  // namespace
