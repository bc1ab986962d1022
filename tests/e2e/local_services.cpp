/*
 * Provides two local services for tests of print commands: a network printer that takes one job,
 * and a cupsd with its own configuration and folders. A queue made by AddRawQueue can point at the
 * printer's uri(), so that a job goes through cupsd to the reader thread, which gathers it in
 * data_ for Received to return. The PrivateCupsd constructor blocks until the daemon accepts
 * connections or problem_ is set, so check problem() before adding a queue.
 */
#include "local_services.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "files.h"

namespace e2e {
namespace {

constexpr int kWaitMilliseconds = 60000;

// A socket bound to 127.0.0.1 at a port the system chose; -1 when that fails.
int BindLoopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Opens one TCP connection to the loopback port and drops it without sending anything; success
// means that something listens there.
bool Answers(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return ok;
}

}  // namespace

LocalPrinter::LocalPrinter() {
    listener_ = BindLoopback(port_);
    // After a failure here reader_ holds no thread, so Received and the destructor skip their
    // joins.
    if (listener_ < 0 || listen(listener_, 1) != 0) {
        return;
    }
    reader_ = std::thread([this] {
        pollfd wait{listener_, POLLIN, 0};
        if (poll(&wait, 1, kWaitMilliseconds) != 1) {
            return;
        }
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            return;
        }
        char block[65536];
        while (true) {
            pollfd more{connection, POLLIN, 0};
            if (poll(&more, 1, kWaitMilliseconds) != 1) {
                break;
            }
            // 0 means that the sender closed the connection, a negative value an error; what came
            // before stays in data_ either way.
            ssize_t n = read(connection, block, sizeof block);
            if (n <= 0) {
                break;
            }
            data_.append(block, static_cast<size_t>(n));
        }
        close(connection);
    });
}

LocalPrinter::~LocalPrinter() {
    if (listener_ >= 0) {
        // Ends a wait for a connection that never came; without it the join below could last the
        // full minute.
        shutdown(listener_, SHUT_RDWR);
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    if (listener_ >= 0) {
        close(listener_);
    }
}

std::string LocalPrinter::Received() {
    // After the first call the thread is no longer joinable, so a further call returns the same
    // data at once.
    if (reader_.joinable()) {
        reader_.join();
    }
    return data_;
}

PrivateCupsd::PrivateCupsd() {
    namespace fs = std::filesystem;
    const std::string& d = dir_.path();
    // create_directories makes parents too, so "spool/tmp" also gives the spool folder named as
    // RequestRoot below.
    for (const char* folder : {"spool/tmp", "cache", "state", "log"}) {
        fs::create_directories(d + "/" + folder);
    }
    int probe = BindLoopback(port_);
    if (probe < 0) {
        problem_ = "no free port";
        return;
    }
    // The probe socket only served to find a port number. It must be closed before cupsd starts,
    // since cupsd binds the same port itself.
    close(probe);
    qvtest::WriteFile(d + "/cupsd.conf",
                      "Listen 127.0.0.1:" + std::to_string(port_) +
                          "\nLogLevel warn\n<Location />\n  Order allow,deny\n  Allow all\n"
                          "</Location>\nDefaultPolicy open\n<Policy open>\n  <Limit All>\n"
                          "    Order deny,allow\n  </Limit>\n</Policy>\n");
    qvtest::WriteFile(d + "/cups-files.conf",
                      "ServerRoot " + d + "\nRequestRoot " + d + "/spool\nTempDir " + d +
                          "/spool/tmp\nCacheDir " + d + "/cache\nStateDir " + d +
                          "/state\nAccessLog " + d + "/log/access_log\nErrorLog " + d +
                          "/log/error_log\nPageLog " + d + "/log/page_log\nPrintcap " + d +
                          "/printcap\n");
    std::string cupsd = qvtest::FindInPath("cupsd");
    // /usr/sbin is often not in an ordinary user's PATH, hence the second try at the usual place.
    if (cupsd.empty() && access("/usr/sbin/cupsd", X_OK) == 0) {
        cupsd = "/usr/sbin/cupsd";
    }
    if (cupsd.empty()) {
        problem_ = "cupsd is not installed";
        return;
    }
    qvtest::RunOptions options;
    options.stdoutPath = d + "/log/stdout";
    options.stderrPath = d + "/log/stderr";
    // -f keeps cupsd in the foreground, so the process started here is the daemon itself; -c and
    // -s name the two files written above.
    daemon_ = std::make_unique<qvtest::ChildProcess>(
        std::vector<std::string>{cupsd, "-f", "-c", d + "/cupsd.conf", "-s",
                                 d + "/cups-files.conf"},
        options);
    // The daemon is ready once it accepts connections; a bounded wait, not a measurement.
    for (int i = 0; i < 600; ++i) {
        if (Answers(port_)) {
            return;
        }
        // A tenth of a second between tries: 600 of them make about a minute before the
        // constructor gives up.
        usleep(100000);
    }
    problem_ = "cupsd did not start: " + qvtest::ReadFile(d + "/log/stderr") +
               qvtest::ReadFile(d + "/log/error_log");
}

// Members are destroyed in reverse order of declaration, so daemon_ goes before dir_, the folder
// that the daemon works in. Keep that order in the class.
PrivateCupsd::~PrivateCupsd() = default;

std::string PrivateCupsd::AddRawQueue(const std::string& name, const std::string& deviceUri) {
    // -h directs lpadmin to this daemon and not to the system's own. -E has to follow -p to mean
    // "enable the queue and accept jobs"; before it, it would ask for encryption.
    qvtest::ProgramResult r =
        qvtest::RunProgram({"lpadmin", "-h", server(), "-p", name, "-E", "-v", deviceUri});
    return r.status == 0 ? "" : "lpadmin failed: " + r.err + r.out;
}

}  // namespace e2e
