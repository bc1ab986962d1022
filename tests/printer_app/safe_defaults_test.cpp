// What the printer application lets other users do: it listens on loopback only, administration
// over IPP and the web needs a login, file: devices write only below the folder the
// administrator named, and its folder, socket, state and output are its user's alone. The
// unprivileged side runs as user nobody in a forked child.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/printer_app/app_harness.h"
#include "tests/support/files.h"

namespace qvapptest {
namespace {

// Starts a real server in a temporary folder and checks from outside what it permits: over IPP, on
// the web pages, through the add sub-command and by file modes. The fixture builds the IPP
// requests and fetches the form key; IppOutcome and WebOutcome reduce an answer to one Outcome
// value, small enough to travel as the exit code of the child that AsNobody forks. Refusals are
// then confirmed by state: the printer is absent, the file unchanged. Switching user needs root,
// so without it one test skips and another returns early.
const std::string kPrinter = "office";

// Exit codes of a request made in a child process.
enum Outcome : int { kAccepted = 10, kNeedsLogin = 11, kRefused = 12, kNoAnswer = 13 };

// Runs body as user nobody in a forked child; its exit code, -1 when it did not exit.
int AsNobody(const std::function<int()>& body) {
    // Looked up before the fork. The ids are copied out because the record belongs to the C
    // library and a later lookup may overwrite it. Without such an account the result is -1, a
    // value no exit code can have.
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) {
        return -1;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t pid = fork();
    if (pid == 0) {
        // The user id goes last: once setuid has given up root, the other two calls would no
        // longer be permitted. 125 is outside the Outcome values, so a failed switch does not read
        // as an answer from the server.
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
            _exit(125);
        }
        // _exit, because the child is a copy of the test process: it must not run the exit
        // handlers, flush inherited stdio buffers a second time or go on with the remaining tests.
        // Only this code reaches the parent; a gtest failure recorded in the child is lost with
        // it.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Separates three layers: no IPP response at all is judged by the libcups error, a response with
// status OK is kAccepted, and a response with another status is kRefused. An IPP-level refusal
// therefore does not count as a demand for a login.
int IppOutcome(const std::string& uri, ipp_t* request, const std::string& auth) {
    IppPtr response = IppRequest(uri, request, auth);
    if (!response) {
        // Read straight after the request, since the next libcups call on this thread may replace
        // it.
        const ipp_status_t status = cupsLastError();
        // libcups asks for a password after a 401 and gives up when there is none.
        return status == IPP_STATUS_ERROR_NOT_AUTHENTICATED ||
                       status == IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED ||
                       status == IPP_STATUS_ERROR_FORBIDDEN ||
                       status == IPP_STATUS_ERROR_NOT_AUTHORIZED
                   ? kNeedsLogin
                   : kNoAnswer;
    }
    return ippGetStatusCode(response.get()) == IPP_STATUS_OK ? kAccepted : kRefused;
}

// 302 counts as accepted because a form that was carried out may answer with a redirect. Other
// statuses, such as 404, become kNoAnswer, so a page that does not exist cannot pass for one that
// is protected.
int WebOutcome(const WebResponse& response) {
    if (response.status == HTTP_STATUS_UNAUTHORIZED || response.status == HTTP_STATUS_FORBIDDEN) {
        return kNeedsLogin;
    }
    return response.status == HTTP_STATUS_OK || response.status == HTTP_STATUS_FOUND ? kAccepted
                                                                                     : kNoAnswer;
}

class SafeDefaults : public testing::Test {
  protected:
    void SetUp() override {
        RequireProgram("ipptool");
        // Only the server's own modes keep others out of its folders, not the test's folder.
        qvtest::OpenToAll(dir_.path());
        qvtest::OpenToAll(server_.outFolder());
    }

    // The ASSERT macros only leave this helper, not the test that calls it, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void StartWithPrinter() {
        ASSERT_TRUE(server_.Start()) << qvtest::ReadFile(dir_.File("server.err"));
        const qvtest::ProgramResult add = server_.Run(
            {"add", "-d", kPrinter, "-v", "file://" + server_.outFolder(), "-m", kDriver});
        ASSERT_EQ(add.status, 0) << add.err;
    }

    std::string SystemUri() const {
        return "ipp://127.0.0.1:" + std::to_string(server_.port()) + "/ipp/system";
    }

    // The operation attributes come first and the printer group last, as IPP groups are ordered.
    // ippAddString copies its value, so the temporary from SystemUri() may go at the end of the
    // statement.
    ipp_t* CreatePrinterRequest(const std::string& name, const std::string& device) const {
        ipp_t* request = ippNewRequest(IPP_OP_CREATE_PRINTER);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr,
                     SystemUri().c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     "nobody");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "printer-service-type", nullptr,
                     "print");
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "smi55357-device-uri", nullptr,
                     device.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "smi55357-driver", nullptr,
                     kDriver);
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, name.c_str());
        return request;
    }

    ipp_t* DeletePrinterRequest(int printerId) const {
        ipp_t* request = ippNewRequest(IPP_OP_DELETE_PRINTER);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr,
                     SystemUri().c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     "nobody");
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "printer-id", printerId);
        return request;
    }

    // Asks for monochrome, which differs from the "auto" that the login test expects to read
    // afterwards; a change that slipped through would show there.
    ipp_t* SetDefaultRequest() const {
        ipp_t* request = ippNewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
        const std::string uri = server_.PrinterUri(kPrinter);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                     "nobody");
        ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-color-mode-default", nullptr,
                     "monochrome");
        return request;
    }

    // False also when the server gives no answer. The login test therefore asks for the office
    // printer first, which shows that the server responds, and then for the one that must be
    // absent.
    bool PrinterExists(const std::string& name) const {
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        const std::string uri = server_.PrinterUri(name);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
        IppPtr response = IppRequest(uri, request);
        return response && ippGetStatusCode(response.get()) == IPP_STATUS_OK;
    }

    // The session key of a web form, read with the administrator's login.
    std::string SessionKey(const std::string& path) const {
        const std::string page = WebRequest(server_.port(), path, "", server_.AdminAuth());
        const std::string field = "name=\"session\" value=\"";
        const std::size_t at = page.find(field);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no session key in " << path << ":\n" << page;
            return {};
        }
        // Takes the text up to the next quote: value="abc" gives abc.
        const std::size_t start = at + field.size();
        return page.substr(start, page.find('"', start) - start);
    }

    // A folder only root may enter, with a file in it.
    std::string RootOnlyFile() const {
        const std::string folder = dir_.File("root-only");
        std::filesystem::create_directory(folder);
        chmod(folder.c_str(), 0700);
        return dir_.WriteFile("root-only/file", "kept as it is\n");
    }

    // dir_ must stay declared before server_, which is built from it; members are destroyed in
    // reverse order, so the server goes before its folder.
    qvtest::TempDir dir_;
    AppServer server_{dir_};
};

TEST_F(SafeDefaults, AdministrationNeedsALogin) {
    if (getuid() != 0) {
        GTEST_SKIP() << "switching to user nobody needs root";
    }
    ASSERT_NO_FATAL_FAILURE(StartWithPrinter());
    const std::string rootOnly = RootOnlyFile();
    // A genuine key, fetched with the login. The posts below then carry a valid form, and what is
    // missing from them is only the login.
    const std::string deleteForm = "session=" + SessionKey("/" + kPrinter + "/delete");
    const std::string wrongPassword = "web-admin:not-the-password";
    const int port = server_.port();

    struct Case {
        const char* what;
        std::function<int()> request;
    };
    // Each request is built inside its lambda, so it is made in the forked child when the case
    // runs. The lambdas refer to locals of this test, which outlive the loop.
    const Case cases[] = {
        {"Create-Printer on a root-only file",
         [&] {
             return IppOutcome(SystemUri(), CreatePrinterRequest("intruder", "file://" + rootOnly),
                               "");
         }},
        {"Create-Printer in the output folder",
         [&] {
             return IppOutcome(SystemUri(),
                               CreatePrinterRequest("intruder", "file://" + server_.outFolder()),
                               "");
         }},
        {"Create-Printer with a wrong password",
         [&] {
             return IppOutcome(SystemUri(),
                               CreatePrinterRequest("intruder", "file://" + server_.outFolder()),
                               wrongPassword);
         }},
        {"Delete-Printer", [&] { return IppOutcome(SystemUri(), DeletePrinterRequest(1), ""); }},
        {"Set-Printer-Attributes",
         [&] { return IppOutcome(server_.PrinterUri(kPrinter), SetDefaultRequest(), ""); }},
        {"web: delete form", [&] { return WebOutcome(WebPage(port, "/office/delete")); }},
        {"web: delete form posted",
         [&] { return WebOutcome(WebPage(port, "/" + kPrinter + "/delete", deleteForm)); }},
        {"web: delete form posted with a wrong password",
         [&] {
             return WebOutcome(
                 WebPage(port, "/" + kPrinter + "/delete", deleteForm, wrongPassword));
         }},
        {"web: printing defaults posted",
         [&] {
             return WebOutcome(WebPage(port, "/" + kPrinter + "/printing", "print-quality=high"));
         }},
        {"web: security page", [&] { return WebOutcome(WebPage(port, "/security")); }},
        {"web: log file", [&] { return WebOutcome(WebPage(port, "/logfile.txt")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One child per case, so no login state kept by libcups in one case reaches the next. The
        // exact value matters: kRefused or kNoAnswer would mean that something other than the
        // login stopped the request.
        EXPECT_EQ(AsNobody(c.request), kNeedsLogin);
    }
    // The answers alone do not prove that nothing happened, so the effects are checked too: office
    // not deleted, no intruder created, the file untouched and the default colour mode unchanged.
    EXPECT_TRUE(PrinterExists(kPrinter));
    EXPECT_FALSE(PrinterExists("intruder"));
    EXPECT_EQ(qvtest::ReadFile(rootOnly), "kept as it is\n");
    IppPtr attrs = GetPrinterAttributes(server_.PrinterUri(kPrinter));
    ASSERT_TRUE(attrs);
    EXPECT_EQ(Strings(attrs.get(), "print-color-mode-default"), std::vector<std::string>{"auto"});

    // With the login the same requests go through.
    EXPECT_EQ(
        IppOutcome(SystemUri(), CreatePrinterRequest("added", "file://" + server_.outFolder()),
                   server_.AdminAuth()),
        kAccepted);
    EXPECT_TRUE(PrinterExists("added"));
    // The same form with the same key now works, which shows that the posts above failed for want
    // of a login and not because of a stale key.
    EXPECT_EQ(
        WebOutcome(WebPage(port, "/" + kPrinter + "/delete", deleteForm, server_.AdminAuth())),
        kAccepted);
    EXPECT_FALSE(PrinterExists(kPrinter));
}

TEST_F(SafeDefaults, FileDevicesWriteOnlyBelowTheNamedFolder) {
    ASSERT_TRUE(server_.Start()) << qvtest::ReadFile(dir_.File("server.err"));
    const std::string rootOnly = RootOnlyFile();
    const std::string out = server_.outFolder();
    // The accepted cases need an existing subfolder and file, and "through-a-link" needs a link
    // that lies inside the output folder but leads out of it. All three must exist before the
    // cases run.
    std::filesystem::create_directory(out + "/jobs");
    qvtest::WriteFile(out + "/jobs/all.prn", "");
    std::filesystem::create_directory_symlink(dir_.File("root-only"), out + "/elsewhere");
    struct Case {
        const char* name;
        std::string device;
        bool accepted;
    };
    // The dot-dot cases begin with the permitted folder's path, so a plain prefix comparison would
    // let them through; %2E%2E is ".." once the URI is decoded. "through-a-link" has neither and
    // is caught only by resolving the link.
    const Case cases[] = {
        {"root-only", "file://" + rootOnly, false},
        {"state-file", "file://" + server_.stateFolder() + "/quorvel-printer-app.state", false},
        {"dot-dot", "file://" + out + "/../escape.prn", false},
        {"encoded-dot-dot", "file://" + out + "/%2E%2E/escape.prn", false},
        {"through-a-link", "file://" + out + "/elsewhere/file", false},
        {"no-path", "file:", false},
        {"the-folder", "file://" + out, true},
        {"a-subfolder", "file://" + out + "/jobs", true},
        {"a-file", "file://" + out + "/jobs/all.prn", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qvtest::ProgramResult add =
            server_.Run({"add", "-d", c.name, "-v", c.device, "-m", kDriver});
        // Works in both directions: a refused device needs a non-zero status, an accepted one
        // needs 0. The printer's existence must agree, so an add that fails but leaves a printer
        // behind is noticed.
        EXPECT_EQ(add.status == 0, c.accepted) << add.out << add.err;
        EXPECT_EQ(PrinterExists(c.name), c.accepted);
    }
    EXPECT_EQ(qvtest::ReadFile(rootOnly), "kept as it is\n");
    EXPECT_FALSE(qvtest::PathExists(dir_.File("escape.prn")));

    // Without the option, file: devices go to the state folder's own output folder only.
    server_.Stop();
    ASSERT_TRUE(server_.Start({"file-device-folder=" + server_.stateFolder() + "/output"}));
    // The same device as in "the-folder" above, which was accepted; only the server's option has
    // changed, so the refusal comes from that.
    const qvtest::ProgramResult outside =
        server_.Run({"add", "-d", "outside", "-v", "file://" + out, "-m", kDriver});
    EXPECT_NE(outside.status, 0);
    EXPECT_FALSE(PrinterExists("outside"));
}

TEST_F(SafeDefaults, FolderSocketStateAndOutputAreTheServersUsersAlone) {
    ASSERT_NO_FATAL_FAILURE(StartWithPrinter());
    const std::string state = server_.stateFolder();
    struct Case {
        std::string path;
        mode_t type;
    };
    // The type is compared along with the mode, so that a plain file in place of the socket or a
    // folder would fail.
    const Case cases[] = {
        {state, S_IFDIR},
        {state + "/quorvel-printer-app.sock", S_IFSOCK},
        {state + "/quorvel-printer-app.state", S_IFREG},
        {state + "/spool", S_IFDIR},
        {state + "/tmp", S_IFDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(qvtest::PathExists(c.path));
        const mode_t mode = qvtest::FileMode(c.path);
        EXPECT_EQ(mode & S_IFMT, c.type);
        // 077 covers all group and other bits: 0700 gives 0 and passes, 0750 gives 050 and fails.
        EXPECT_EQ(mode & 077, 0u) << std::oct << (mode & 07777);
    }

    // What the printer wrote: the job's pages and its name are nobody else's business.
    ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
    const std::string uri = server_.PrinterUri(kPrinter);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 "alice");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "private");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
                 "image/jpeg");
    const std::string photo = dir_.File("photo.jpg");
    ASSERT_EQ(
        qvtest::RunProgram({RequireProgram("gs"), "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                            "-sDEVICE=jpeg", "-r20", "-sOutputFile=" + photo, "-c", "showpage"})
            .status,
        0);
    http_t* http = httpConnect2("127.0.0.1", server_.port(), nullptr, AF_INET,
                                HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    ASSERT_NE(http, nullptr);
    // cupsDoFileRequest frees the request, so it must not be used or deleted after this call.
    IppPtr response(
        cupsDoFileRequest(http, request, ("/ipp/print/" + kPrinter).c_str(), photo.c_str()));
    httpClose(http);
    ASSERT_TRUE(response) << cupsLastErrorString();
    // A missing job-id attribute yields 0, which the next line rejects before anything waits for
    // that job.
    const int jobId = ippGetInteger(ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER), 0);
    ASSERT_NE(jobId, 0) << cupsLastErrorString();
    // The output file is looked at only after the job has ended, when it has been written.
    const JobStatus status = WaitForJobEnd(uri, jobId, 60000);
    ASSERT_EQ(status.state, IPP_JSTATE_COMPLETED) << status.message;
    const std::string output = JobOutput(server_.outFolder(), "private");
    ASSERT_TRUE(qvtest::PathExists(output));
    // SetUp opened the output folder to everyone, so the file's own mode is what has to keep
    // others out.
    EXPECT_EQ(qvtest::FileMode(output) & 077, 0u) << std::oct << qvtest::FileMode(output);
    EXPECT_EQ(qvtest::FileMode(state + "/quorvel-printer-app.state") & 077, 0u);

    // A return and not a skip: the mode checks above have already run and count without root.
    if (getuid() != 0) {
        return;
    }
    // Another user reaches neither the state nor the socket: no sub-command of theirs gets in.
    const std::string statePath = state + "/quorvel-printer-app.state";
    // The body gives 0 when opening fails and 1 when it succeeds, so 0 is the wanted result here.
    EXPECT_EQ(AsNobody([&] { return open(statePath.c_str(), O_RDONLY) < 0 ? 0 : 1; }), 0);
    EXPECT_EQ(AsNobody([&] { return open(output.c_str(), O_RDONLY) < 0 ? 0 : 1; }), 0);
    // execl replaces the child, so the exit code is that of the add command itself. 127 is reached
    // only when the program could not be started, and is ruled out below so that it does not pass
    // for a refusal.
    const int added = AsNobody([&] {
        setenv("QUORVEL_PRINTER_APP_DIR", state.c_str(), 1);
        setenv("QUORVEL_PRINTERS_ROOT", kPrintersRoot.c_str(), 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        const std::string device = "file://" + server_.outFolder();
        execl(kApp.c_str(), kApp.c_str(), "add", "-d", "intruder", "-v", device.c_str(), "-m",
              kDriver, static_cast<char*>(nullptr));
        return 127;
    });
    EXPECT_NE(added, 0);
    EXPECT_NE(added, 127);
    EXPECT_FALSE(PrinterExists("intruder"));
}

TEST_F(SafeDefaults, ListensOnLoopbackUnlessShared) {
    // Has to be changed before the server starts, because the address it listens on is settled
    // then.
    server_.pinLoopback = false;
    ASSERT_NO_FATAL_FAILURE(StartWithPrinter());
    // Every listening TCP socket on the server's port, as "address:port" in /proc's hex.
    std::vector<std::string> listeners;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::istringstream lines(qvtest::ReadFile(table));
        std::string line;
        // The first line of each table holds the column titles.
        std::getline(lines, line);
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const std::size_t colon = local.rfind(':');
            // 0A is the kernel's code for a listening socket. The port is hexadecimal:
            // "0100007F:1F90" splits into the address 0100007F and port 8080.
            if (state == "0A" && colon != std::string::npos &&
                std::stoi(local.substr(colon + 1), nullptr, 16) == server_.port()) {
                listeners.push_back(local.substr(0, colon));
            }
        }
    }
    // With no listener found the loop below would pass without checking anything.
    ASSERT_FALSE(listeners.empty());
    for (const std::string& address : listeners) {
        // 127.0.0.1 and ::1 as the kernel prints them.
        EXPECT_TRUE(address == "0100007F" || address == "00000000000000000000000001000000")
            << address;
    }
}

}  // namespace
}  // namespace qvapptest
