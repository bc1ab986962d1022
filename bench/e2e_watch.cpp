// Runs one command and watches where its job arrives: the command's standard output (read here
// as a device would) or files that grow (a file, or every file in a folder). Prints, in
// milliseconds from the start, when the first byte arrived and when the last one did, when the
// command ended, the peak of the resident memory summed over the command's processes and any
// further process trees named (a spooler's daemon), and the processor time they took: the
// command's with its children's, and each named daemon's own and its reaped children's (its
// filters and renderers). Unlike wall time, processor time hardly moves with the machine's load.
// Without --stdout the command's standard output goes to /dev/null: no shell needed around it.
//
// Usage: qv_bench_e2e_watch [--watch PATH]... [--tree PID]... [--stdout] -- COMMAND ARGS...
// Output: "first_ms last_ms end_ms peak_kb bytes status cpu_ms" on one line.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Bytes in a file, or in every regular file directly inside a folder.
long long SizeOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return 0;
    }
    if (!S_ISDIR(st.st_mode)) {
        return st.st_size;
    }
    long long total = 0;
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
        return 0;
    }
    while (const dirent* entry = readdir(dir)) {
        struct stat file {};
        const std::string name = path + "/" + entry->d_name;
        if (stat(name.c_str(), &file) == 0 && S_ISREG(file.st_mode)) {
            total += file.st_size;
        }
    }
    closedir(dir);
    return total;
}

// The resident kilobytes of every process below (and including) the roots.
long long TreeResidentKb(const std::set<pid_t>& roots) {
    std::map<pid_t, std::vector<pid_t>> children;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return 0;
    }
    while (const dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // "pid (comm) state ppid": the command may hold blanks and parentheses.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos || close + 4 >= line.size()) {
            continue;
        }
        const pid_t parent = static_cast<pid_t>(std::atoi(line.c_str() + close + 4));
        children[parent].push_back(pid);
    }
    closedir(proc);
    const long pageKb = sysconf(_SC_PAGESIZE) / 1024;
    long long total = 0;
    std::vector<pid_t> pending(roots.begin(), roots.end());
    std::set<pid_t> seen;
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        if (!seen.insert(pid).second) {
            continue;
        }
        std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
        long long size = 0;
        long long resident = 0;
        if (statm >> size >> resident) {
            total += resident * pageKb;
        }
        for (pid_t child : children[pid]) {
            pending.push_back(child);
        }
    }
    return total;
}

// Processor milliseconds of a process and of its children it has reaped so far.
double ProcessCpuMs(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    // After the command: state, ppid, ... utime is the 14th field of the line, the 12th here.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 15 && fields >> field; ++i) {
        if (i >= 12) {
            ticks += std::atof(field.c_str());  // utime, stime, cutime, cstime
        }
    }
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double TreesCpuMs(const std::set<pid_t>& daemons) {
    double total = 0;
    for (const pid_t pid : daemons) {
        total += ProcessCpuMs(pid);
    }
    return total;
}

int Usage() {
    std::fputs(
        "usage: qv_bench_e2e_watch [--watch PATH]... [--tree PID]... [--stdout] -- COMMAND...\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> watched;
    std::set<pid_t> roots;
    bool readStdout = false;
    int first = 1;
    for (; first < argc; ++first) {
        const std::string_view arg = argv[first];
        if (arg == "--") {
            ++first;
            break;
        }
        if (arg == "--watch" && first + 1 < argc) {
            watched.emplace_back(argv[++first]);
        } else if (arg == "--tree" && first + 1 < argc) {
            roots.insert(static_cast<pid_t>(std::atoi(argv[++first])));
        } else if (arg == "--stdout") {
            readStdout = true;
        } else {
            return Usage();
        }
    }
    if (first >= argc) {
        return Usage();
    }

    int out[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (readStdout) {
        if (pipe2(out, O_CLOEXEC) != 0) {
            std::perror("pipe");
            return 1;
        }
        (void)fcntl(out[0], F_SETPIPE_SZ, 1 << 20);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    const std::set<pid_t> daemons = roots;
    const double daemonsCpuBefore = TreesCpuMs(daemons);
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[first], &actions, nullptr, argv + first, environ) != 0) {
        std::perror(argv[first]);
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (readStdout) {
        close(out[1]);
    }
    roots.insert(child);

    auto since = [&start]() {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    double firstMs = -1;
    double lastMs = -1;
    long long bytes = 0;
    long long peakKb = 0;
    std::vector<char> buffer(1 << 20);
    bool open = readStdout;
    int status = 0;
    bool ended = false;
    auto lastSample = Clock::now() - std::chrono::seconds(1);
    for (;;) {
        // Memory every 100 ms: a scan of /proc costs far more than the poll of the sizes, and
        // on a busy machine it takes the processor from the programs measured.
        if (Clock::now() - lastSample >= std::chrono::milliseconds(100)) {
            lastSample = Clock::now();
            peakKb = std::max(peakKb, TreeResidentKb(roots));
        }
        if (open) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 1) > 0) {
                const ssize_t got = read(out[0], buffer.data(), buffer.size());
                if (got > 0) {
                    // A reader woken for every small write of the writer takes the processor
                    // from it: after a short read the pipe is left to fill a little.
                    if (static_cast<std::size_t>(got) < buffer.size() / 4) {
                        usleep(2000);
                    }
                    bytes += got;
                    lastMs = since();
                    if (firstMs < 0) {
                        firstMs = lastMs;
                    }
                } else if (got == 0 || errno != EINTR) {
                    open = false;
                    close(out[0]);
                }
            }
        } else {
            long long size = readStdout ? bytes : 0;
            for (const std::string& path : watched) {
                size += SizeOf(path);
            }
            if (size != bytes) {
                bytes = size;
                lastMs = since();
                if (firstMs < 0 && size > 0) {
                    firstMs = lastMs;
                }
            }
            if (ended) {
                break;
            }
            usleep(1000);
        }
        if (!ended && waitpid(child, &status, WNOHANG) == child) {
            ended = true;
            roots.erase(child);
        }
    }
    const double endMs = since();
    if (!readStdout && watched.empty()) {
        lastMs = endMs;  // nothing to watch: the command's end is its last byte
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    const double cpuMs =
        ms(children.ru_utime) + ms(children.ru_stime) + TreesCpuMs(daemons) - daemonsCpuBefore;
    std::printf("%.1f %.1f %.1f %lld %lld %d %.0f\n", firstMs, lastMs, endMs, peakKb, bytes,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), cpuMs);
    return 0;
}
