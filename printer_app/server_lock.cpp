// One server per state folder: two would each keep their own idea of the printers and the jobs
// and write over each other's state. The lock lives as long as the process.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "printer_app/app.h"

namespace qvapp {

bool LockStateFolder(App& app) {
    const std::string path = app.stateDir + "/" + kAppName + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", kAppName, path.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            std::fprintf(stderr, "%s: another server already runs on the state folder %s\n",
                         kAppName, app.stateDir.c_str());
        } else {
            std::fprintf(stderr, "%s: cannot lock %s: %s\n", kAppName, path.c_str(),
                         std::strerror(errno));
        }
        close(fd);
        return false;
    }
    app.lockFd = fd;
    return true;
}

}  // namespace qvapp
