// Stand-ins for what a print command talks to: a network printer that takes one job on a local
// socket, and a private CUPS daemon whose every folder is in a scratch folder.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "child_process.h"
#include "temp_dir.h"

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

// cupsd on 127.0.0.1 and a free port, configured and spooling below its own scratch folder.
class PrivateCupsd {
  public:
    PrivateCupsd();
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    // "" when the daemon runs and answers, else why not.
    const std::string& problem() const { return problem_; }
    // The value for CUPS_SERVER.
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    // Adds an enabled raw queue that sends to the device URI; "" or the reason it failed.
    std::string AddRawQueue(const std::string& name, const std::string& deviceUri);

  private:
    qvtest::TempDir dir_;
    int port_ = 0;
    std::unique_ptr<qvtest::ChildProcess> daemon_;
    std::string problem_;
};

}  // namespace e2e
