// A stand-in for a network printer that a print command talks to: it takes one job on a local
// socket.
#pragma once

#include <string>
#include <thread>

namespace e2e {

// Listens on 127.0.0.1 at a free port and takes one connection, keeping all it receives.
class LocalPrinter {
  public:
    LocalPrinter();
    ~LocalPrinter();
    LocalPrinter(const LocalPrinter&) = delete;
    LocalPrinter& operator=(const LocalPrinter&) = delete;

    int port() const { return port_; }
    std::string uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }
    // Waits for the sender to close the connection (at most a minute) and returns what came.
    std::string Received();

  private:
    int listener_ = -1;
    int port_ = 0;
    std::string data_;
    std::thread reader_;
};

}  // namespace e2e
