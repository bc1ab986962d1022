#include "test_support.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

RcInfoSnapshot::RcInfoSnapshot() : saved_(gRcInfo) {
    for (int i = 0; i < kParamCount; ++i) {
        rows_[i] = gRcInfo.pParamTable[i];
    }
}

RcInfoSnapshot::~RcInfoSnapshot() {
    Param* pTable = saved_.pParamTable;
    for (int i = 0; i < kParamCount; ++i) {
        pTable[i] = rows_[i];
    }
    gRcInfo = saved_;
}

namespace {

// Points fd 2 at target for its lifetime.
class StderrRedirect {
  public:
    explicit StderrRedirect(int target) : saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        dup2(target, STDERR_FILENO);
    }
    ~StderrRedirect() {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    StderrRedirect(const StderrRedirect&) = delete;
    StderrRedirect& operator=(const StderrRedirect&) = delete;

  private:
    int saved_;
};

std::string ReadAll(int fd) {
    std::string data;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        data.append(buf, static_cast<std::size_t>(n));
    }
    return data;
}

}  // namespace

std::string CaptureStderr(const std::function<void()>& fn) {
    std::FILE* pTemp = std::tmpfile();
    if (pTemp == nullptr) {
        ADD_FAILURE() << "tmpfile failed";
        return {};
    }
    {
        StderrRedirect redirect(fileno(pTemp));
        fn();
    }
    lseek(fileno(pTemp), 0, SEEK_SET);
    std::string data = ReadAll(fileno(pTemp));
    std::fclose(pTemp);
    return data;
}

std::vector<std::string> CaptureStderrWrites(const std::function<void()>& fn) {
    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets) != 0) {
        ADD_FAILURE() << "socketpair failed";
        return {};
    }
    {
        StderrRedirect redirect(sockets[1]);
        fn();
    }
    close(sockets[1]);
    std::vector<std::string> writes;
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = recv(sockets[0], buf.data(), buf.size(), 0);
        if (n <= 0) {
            break;
        }
        writes.emplace_back(buf.data(), static_cast<std::size_t>(n));
    }
    close(sockets[0]);
    return writes;
}

ChildResult RunInChild(const std::function<void()>& fn) {
    ChildResult result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return result;
    }
    if (pid == 0) {
        close(pipeFds[0]);
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[1]);
        fn();
        std::fflush(stdout);
        _exit(0);
    }
    close(pipeFds[1]);
    result.out = ReadAll(pipeFds[0]);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    }
    return result;
}

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qvfiletool_test.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    dir_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

std::string TempDir::WriteFile(const std::string& name, const std::string& content) const {
    const std::filesystem::path path = Path(name);
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path.string();
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
