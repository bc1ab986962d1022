/*
 * Plays a network printer for one print job. The constructor binds a loopback port and starts a
 * thread that accepts a single connection and appends its bytes to data_ until end of file, an
 * error or a minute of silence. Received joins that thread before it reads data_, and this join
 * takes the place of a lock. When the setup fails no thread runs, and Received returns an empty
 * string.
 */
#include "tests/e2e/local_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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
    // sin_port is still 0 from the initialisation, which asks the system for a free port;
    // getsockname then tells which one it chose.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

LocalPrinter::LocalPrinter() {
    listener_ = BindLoopback(port_);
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
            // Each wait starts a new minute, so the limit is on silence and not on the length of
            // the job.
            if (poll(&more, 1, kWaitMilliseconds) != 1) {
                break;
            }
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
        // Wakes a thread that still waits for a connection, so the join need not sit out the
        // minute. The descriptor is closed only after the join because the thread uses it.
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
    if (reader_.joinable()) {
        reader_.join();
    }
    return data_;
}

}  // namespace e2e
