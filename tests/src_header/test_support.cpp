/*
 * Restores the global settings record after a test and captures what a function writes: standard
 * error through a packet socket read after the function returns, standard output through a pipe
 * from a forked child, whose changes to globals stay in the child.
 */
#include "test_support.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "descriptors.h"
#include "stderr_capture.h"

RcInfoSnapshot::RcInfoSnapshot() : saved_(gRcInfo) {
    for (int i = 0; i < kParamCount; ++i) {
        rows_[i] = gRcInfo.pParamTable[i];
    }
}

RcInfoSnapshot::~RcInfoSnapshot() {
    // Rows go back through the saved pParamTable, so a test that set another one in gRcInfo still
    // gets the original rows restored.
    Param* pTable = saved_.pParamTable;
    for (int i = 0; i < kParamCount; ++i) {
        pTable[i] = rows_[i];
    }
    gRcInfo = saved_;
}

std::vector<std::string> CaptureStderrWrites(const std::function<void()>& fn) {
    int sockets[2];
    // SOCK_SEQPACKET keeps packet boundaries: two writes of 3 bytes arrive as two strings, not one
    // of 6.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets) != 0) {
        ADD_FAILURE() << "socketpair failed";
        return {};
    }
    const qvtest::UniqueFd reader(sockets[0]);
    {
        // Redirect and writer end with this block; with no writer left, recv below returns 0 after
        // the last packet.
        const qvtest::UniqueFd writer(sockets[1]);
        const qvtest::StderrRedirect redirect(writer.get());
        fn();
    }
    std::vector<std::string> writes;
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = recv(reader.get(), buf.data(), buf.size(), 0);
        if (n <= 0) {
            break;
        }
        writes.emplace_back(buf.data(), static_cast<std::size_t>(n));
    }
    return writes;
}

ChildResult RunInChild(const std::function<void()>& fn) {
    ChildResult result;
    qvtest::Pipe pipe;
    try {
        pipe = qvtest::MakePipe();
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return result;
    }
    // Empties the stdio buffers first, or the child would write its copy of them out again.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return result;
    }
    if (pid == 0) {
        pipe.read.reset();
        dup2(pipe.write.get(), STDOUT_FILENO);
        pipe.write.reset();
        fn();
        std::fflush(stdout);
        _exit(0);
    }
    pipe.write.reset();
    result.out = qvtest::ReadToEnd(pipe.read.get());
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    }
    return result;
}
