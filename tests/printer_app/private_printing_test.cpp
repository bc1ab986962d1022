// Private printing through the printer application: the hold key reaches the printer and no one
// else (job attributes, the spool, the log, the web pages), a bad key is refused when the job is
// sent, and only a job's owner or an administrator cancels it.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/printer_app/app_harness.h"
#include "tests/support/files.h"

namespace qvapptest {
namespace {

const std::string kPrinter = "office";
// A key unlikely to appear anywhere by chance.
constexpr const char* kKey = "73915046";

// A small JPEG page: PAPPL holds such a job when asked (raster it prints while it comes in).
std::string OnePage(const qvtest::TempDir& dir) {
    const std::string path = dir.File("page.jpg");
    const qvtest::ProgramResult gs =
        qvtest::RunProgram({RequireProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                            "-sDEVICE=jpeg", "-r20", "-sOutputFile=" + path, "-c", "showpage"});
    EXPECT_EQ(gs.status, 0) << gs.err;
    return path;
}

// Every regular file below folder whose bytes hold text.
std::vector<std::string> FilesHolding(const std::string& folder, const std::string& text) {
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file(error) &&
            qvtest::ReadFile(entry.path().string()).find(text) != std::string::npos) {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

IppPtr JobRequest(const std::string& uri, ipp_op_t op, int jobId, const char* user) {
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    if (jobId > 0) {
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    }
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, user);
    if (op == IPP_OP_GET_JOBS || op == IPP_OP_GET_JOB_ATTRIBUTES) {
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                     "all");
    }
    if (op == IPP_OP_GET_JOBS) {
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    }
    return IppRequest(uri, request);
}

// Every attribute of a response as text, one a line.
std::string AllAttributes(ipp_t* ipp) {
    std::string text;
    char value[4096];
    for (ipp_attribute_t* attr = ippFirstAttribute(ipp); attr != nullptr;
         attr = ippNextAttribute(ipp)) {
        ippAttributeString(attr, value, sizeof(value));
        text +=
            std::string(ippGetName(attr) != nullptr ? ippGetName(attr) : "") + "=" + value + "\n";
    }
    return text;
}

class PrivatePrinting : public testing::Test {
  protected:
    void SetUp() override {
        RequireProgram("ipptool");
        ASSERT_TRUE(server_.Start()) << qvtest::ReadFile(dir_.File("server.err"));
        const qvtest::ProgramResult add = server_.Run(
            {"add", "-d", kPrinter, "-v", "file://" + server_.outFolder(), "-m", kDriver});
        ASSERT_EQ(add.status, 0) << add.err;
        uri_ = server_.PrinterUri(kPrinter);
        page_ = OnePage(dir_);
    }
    qvtest::TempDir dir_;
    AppServer server_{dir_};
    std::string uri_;
    std::string page_;
};

struct KeyWay {
    const char* name;
    std::function<void(ipp_t*)> add;
};
void PrintTo(const KeyWay& c, std::ostream* os) {
    *os << c.name;
}

const KeyWay kKeyWays[] = {
    {"VendorAttributeAsText",
     [](ipp_t* r) {
         ippAddString(r, IPP_TAG_JOB, IPP_TAG_TEXT, "quorvel-hold-key", nullptr, kKey);
     }},
    {"VendorAttributeAsInteger",
     [](ipp_t* r) {
         ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, "quorvel-hold-key", 73915046);
     }},
    {"JobPassword",
     [](ipp_t* r) {
         ippAddOctetString(r, IPP_TAG_OPERATION, "job-password", kKey,
                           static_cast<int>(std::strlen(kKey)));
         ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "job-password-encryption", nullptr,
                      "none");
     }},
};

class HoldKeyWays : public PrivatePrinting, public testing::WithParamInterface<KeyWay> {};

// A held job with a key: while it waits, nothing the server shows or keeps holds the key but
// the job's own key file (0600); once released, the printer gets it.
TEST_P(HoldKeyWays, ReachThePrinterAndNoOneElse) {
    const KeyWay& c = GetParam();
    IppPtr response = PrintFile(
        uri_, c.name,
        [&](ipp_t* r) {
            c.add(r);
            ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
        },
        "image/jpeg", page_);
    ASSERT_TRUE(response);
    ASSERT_EQ(ippGetStatusCode(response.get()), IPP_STATUS_OK) << AllAttributes(response.get());
    const int id = ippGetInteger(ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), 0);
    ASSERT_GT(id, 0);
    EXPECT_EQ(AllAttributes(response.get()).find(kKey), std::string::npos);

    // The held job is saved in the spool; a request wakes the server's loop that saves it.
    const std::string spool = dir_.File("state/spool");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::vector<std::string> keyFiles;
    while (std::chrono::steady_clock::now() < limit) {
        Answers(uri_);
        keyFiles = FilesHolding(spool, kKey);
        if (!keyFiles.empty()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(keyFiles.size(), 1u) << "the key is kept nowhere, or in more than one file";
    EXPECT_TRUE(keyFiles[0].ends_with(".key")) << keyFiles[0];
    struct stat info {};
    ASSERT_EQ(stat(keyFiles[0].c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Outside the spool neither: not in the state file or the log.
    EXPECT_EQ(FilesHolding(dir_.path(), kKey), keyFiles);

    for (const char* user : {"alice", "mallory"}) {
        IppPtr job = JobRequest(uri_, IPP_OP_GET_JOB_ATTRIBUTES, id, user);
        ASSERT_TRUE(job);
        ASSERT_EQ(ippGetStatusCode(job.get()), IPP_STATUS_OK);
        const std::string text = AllAttributes(job.get());
        EXPECT_NE(text.find("job-state=pending-held"), std::string::npos) << text;
        EXPECT_EQ(text.find(kKey), std::string::npos) << user << ":\n" << text;
        EXPECT_EQ(text.find("quorvel-hold-key"), std::string::npos) << text;
        EXPECT_EQ(text.find("job-password="), std::string::npos) << text;
        IppPtr jobs = JobRequest(uri_, IPP_OP_GET_JOBS, 0, user);
        ASSERT_TRUE(jobs);
        EXPECT_NE(AllAttributes(jobs.get()).find("job-id=" + std::to_string(id)),
                  std::string::npos);
        EXPECT_EQ(AllAttributes(jobs.get()).find(kKey), std::string::npos);
    }
    // The web pages that list jobs (the log is checked as a file below).
    EXPECT_NE(WebRequest(server_.port(), "/" + kPrinter).find(c.name), std::string::npos);
    for (const std::string& page : {"/" + kPrinter + "/jobs", "/" + kPrinter, std::string("/"),
                                    std::string("/logfile.txt")}) {
        EXPECT_EQ(WebRequest(server_.port(), page).find(kKey), std::string::npos) << page;
    }

    IppPtr release = JobRequest(uri_, IPP_OP_RELEASE_JOB, id, "alice");
    ASSERT_TRUE(release);
    ASSERT_EQ(ippGetStatusCode(release.get()), IPP_STATUS_OK);
    const JobStatus end = WaitForJobEnd(uri_, id, 60000);
    ASSERT_EQ(end.state, IPP_JSTATE_COMPLETED) << end.message;
    const std::string job = qvtest::ReadFile(JobOutput(server_.outFolder(), c.name));
    EXPECT_NE(job.find("@PJL SET HOLD=STORE\n"), std::string::npos) << job.substr(0, 600);
    EXPECT_NE(job.find(std::string("@PJL SET HOLDKEY=") + kKey + "\n"), std::string::npos);

    // The debug log, which records whole requests, never held it; the key file is gone.
    const std::string log = server_.Log();
    EXPECT_NE(log.find("Print-Job"), std::string::npos) << "no requests in the log";
    EXPECT_EQ(log.find(kKey), std::string::npos);
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!FilesHolding(spool, kKey).empty() && std::chrono::steady_clock::now() < gone) {
        Answers(uri_);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(FilesHolding(dir_.File("state"), kKey), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Ways, HoldKeyWays, testing::ValuesIn(kKeyWays),
                         [](const testing::TestParamInfo<KeyWay>& info) {
                             return std::string(info.param.name);
                         });

struct BadKey {
    const char* name;
    std::function<void(ipp_t*)> add;
    const char* attribute;  // the one named in the unsupported group
};
void PrintTo(const BadKey& c, std::ostream* os) {
    *os << c.name;
}

void KeyText(ipp_t* request, const std::string& key) {
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_TEXT, "quorvel-hold-key", nullptr, key.c_str());
}
void KeyNumber(ipp_t* request, int key) {
    ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "quorvel-hold-key", key);
}
void Password(ipp_t* request, const std::string& key) {
    ippAddOctetString(request, IPP_TAG_OPERATION, "job-password", key.data(),
                      static_cast<int>(key.size()));
}

const BadKey kBadKeys[] = {
    {"Of200Digits", [](ipp_t* r) { KeyText(r, std::string(200, '7')); }, "quorvel-hold-key"},
    {"WithQuoteAndSemicolon", [](ipp_t* r) { KeyText(r, "ab;cd\"x"); }, "quorvel-hold-key"},
    {"WithAPjlLine", [](ipp_t* r) { KeyText(r, "12\n@PJL SET HOLD=OFF"); }, "quorvel-hold-key"},
    {"Empty", [](ipp_t* r) { KeyText(r, ""); }, "quorvel-hold-key"},
    {"NineDigitsAsInteger", [](ipp_t* r) { KeyNumber(r, 123456789); }, "quorvel-hold-key"},
    {"NegativeInteger", [](ipp_t* r) { KeyNumber(r, -5); }, "quorvel-hold-key"},
    {"TwoValues",
     [](ipp_t* r) {
         const char* const keys[] = {"12", "34"};
         ippAddStrings(r, IPP_TAG_JOB, IPP_TAG_TEXT, "quorvel-hold-key", 2, nullptr, keys);
     },
     "quorvel-hold-key"},
    {"PasswordOfNineDigits", [](ipp_t* r) { Password(r, "123456789"); }, "job-password"},
    {"PasswordWithLetters", [](ipp_t* r) { Password(r, "12ab"); }, "job-password"},
    {"PasswordEncrypted",
     [](ipp_t* r) {
         Password(r, "4711");
         ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "job-password-encryption", nullptr,
                      "md5");
     },
     "job-password-encryption"},
};

class BadHoldKeys : public PrivatePrinting, public testing::WithParamInterface<BadKey> {};

// Refused when the job is sent (and by Validate-Job), with the rule and the attribute named;
// no job is made, and the server takes the next one.
TEST_P(BadHoldKeys, AreRefusedWhenTheJobIsSent) {
    const BadKey& c = GetParam();
    for (const ipp_op_t op : {IPP_OP_VALIDATE_JOB, IPP_OP_PRINT_JOB}) {
        SCOPED_TRACE(ippOpString(op));
        IppPtr response;
        if (op == IPP_OP_PRINT_JOB) {
            response = PrintFile(uri_, c.name, c.add, "image/jpeg", page_);
        } else {
            ipp_t* request = ippNewRequest(op);
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                         uri_.c_str());
            ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                         "alice");
            c.add(request);
            response = IppRequest(uri_, request);
        }
        ASSERT_TRUE(response) << "no answer";
        EXPECT_EQ(ippGetStatusCode(response.get()), IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES)
            << ippErrorString(ippGetStatusCode(response.get()));
        ipp_attribute_t* unsupported = ippFindAttribute(response.get(), c.attribute, IPP_TAG_ZERO);
        ASSERT_NE(unsupported, nullptr) << AllAttributes(response.get());
        EXPECT_EQ(ippGetGroupTag(unsupported), IPP_TAG_UNSUPPORTED_GROUP);
        if (std::string(c.attribute) != "job-password-encryption") {
            const char* message = ippGetString(
                ippFindAttribute(response.get(), "status-message", IPP_TAG_TEXT), 0, nullptr);
            EXPECT_STREQ(message, "The hold key must be 1 to 8 digits.");
        }
        EXPECT_EQ(ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), nullptr);
    }
    IppPtr jobs = JobRequest(uri_, IPP_OP_GET_JOBS, 0, "alice");
    ASSERT_TRUE(jobs);
    EXPECT_EQ(ippFindAttribute(jobs.get(), "job-id", IPP_TAG_INTEGER), nullptr);
    EXPECT_EQ(qvtest::ListFolder(server_.outFolder()), std::vector<std::string>{});

    IppPtr next = PrintFile(uri_, "next", {}, "image/jpeg", page_);
    ASSERT_TRUE(next);
    const int id = ippGetInteger(ippFindAttribute(next.get(), "job-id", IPP_TAG_INTEGER), 0);
    EXPECT_EQ(WaitForJobEnd(uri_, id, 60000).state, IPP_JSTATE_COMPLETED);
}

INSTANTIATE_TEST_SUITE_P(Keys, BadHoldKeys, testing::ValuesIn(kBadKeys),
                         [](const testing::TestParamInfo<BadKey>& info) {
                             return std::string(info.param.name);
                         });

// The printer says it takes IPP's job-password unencrypted, up to the key's length.
TEST_F(PrivatePrinting, JobPasswordIsAdvertised) {
    IppPtr printer = GetPrinterAttributes(uri_);
    ASSERT_TRUE(printer);
    EXPECT_EQ(Integers(printer.get(), "job-password-supported"), std::vector<int>{8});
    EXPECT_EQ(Strings(printer.get(), "job-password-encryption-supported"),
              std::vector<std::string>{"none"});
}

// Runs a program as user nobody in a child process; its exit status, -1 when it did not exit.
int RunAsNobody(const std::vector<std::string>& args, const std::string& outPath) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) {
        return -1;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const char* env[] = {"HOME=/nonexistent", "USER=nobody", "LOGNAME=nobody", "PATH=/usr/bin:/bin",
                         nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0 || setgroups(0, nullptr) != 0 ||
            setgid(gid) != 0 || setuid(uid) != 0) {
            _exit(126);
        }
        execve(argv[0], argv.data(), const_cast<char* const*>(env));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Another user cannot cancel a job, over the loopback address or the local socket; the owner
// and root (an administrator) can.
TEST_F(PrivatePrinting, OnlyTheOwnerOrAnAdministratorCancels) {
    ASSERT_NE(getpwnam("nobody"), nullptr);
    ASSERT_EQ(getuid(), 0u) << "needs root to act as another user";
    auto heldJob = [&](const std::string& title) {
        IppPtr response = PrintFile(
            uri_, title,
            [](ipp_t* r) {
                ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr,
                             "indefinite");
            },
            "image/jpeg", page_);
        return response
                   ? ippGetInteger(ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), 0)
                   : 0;
    };
    const int first = heldJob("first");
    const int second = heldJob("second");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);

    // The child reaches the files it needs: ipptool's test and the server's socket folder.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0711), 0);
    const std::string test =
        dir_.WriteFile("cancel.test",
                       "{\n  OPERATION Cancel-Job\n  GROUP operation-attributes-tag\n"
                       "  ATTR charset attributes-charset utf-8\n"
                       "  ATTR naturalLanguage attributes-natural-language en\n"
                       "  ATTR uri printer-uri $uri\n"
                       "  ATTR integer job-id $job\n"
                       "  ATTR name requesting-user-name $user\n"
                       "  STATUS successful-ok\n}\n");
    ASSERT_EQ(chmod(test.c_str(), 0644), 0);
    const std::string ipptool = RequireProgram("ipptool");
    struct Attempt {
        const char* who;
        const char* claimedUser;
        bool socket;
    };
    const std::string socketPath = dir_.File("state/quorvel-printer-app.sock");
    for (const Attempt& attempt : {Attempt{"nobody over 127.0.0.1", "nobody", false},
                                   Attempt{"nobody over 127.0.0.1 naming root", "root", false},
                                   Attempt{"nobody over the local socket", "alice", true}}) {
        SCOPED_TRACE(attempt.who);
        if (attempt.socket) {
            // Reachable by the child, as the server made it, when the folders let it through.
            chmod(dir_.File("state").c_str(), 0711);
        }
        std::string target = uri_;
        if (attempt.socket) {
            char encoded[1024];
            httpAssembleURI(HTTP_URI_CODING_ALL, encoded, sizeof(encoded), "ipp", nullptr,
                            socketPath.c_str(), 0, ("/ipp/print/" + kPrinter).c_str());
            target = encoded;
        }
        const std::string out = dir_.File("nobody.out");
        const int status = RunAsNobody({ipptool, "-t", "-d", "job=" + std::to_string(first), "-d",
                                        std::string("user=") + attempt.claimedUser, target, test},
                                       out);
        EXPECT_NE(status, 0) << qvtest::ReadFile(out);
        EXPECT_EQ(GetJob(uri_, first).state, IPP_JSTATE_HELD);
    }

    // The owner cancels their own job; root cancels anybody's over the local socket.
    EXPECT_EQ(CancelJob(uri_, first), IPP_STATUS_OK);
    const qvtest::ProgramResult rootCancel =
        server_.Run({"cancel", "-d", kPrinter, "-j", std::to_string(second)});
    EXPECT_EQ(rootCancel.status, 0) << rootCancel.err;
    EXPECT_EQ(WaitForJobEnd(uri_, first, 30000).state, IPP_JSTATE_CANCELED);
    EXPECT_EQ(WaitForJobEnd(uri_, second, 30000).state, IPP_JSTATE_CANCELED);
}

}  // namespace
}  // namespace qvapptest
