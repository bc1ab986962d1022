/*
 * Puts a temporary file in the place of the output sink's descriptor for the life of the object,
 * and hands back and empties what has been written there. The sink buffers, so its state is reset
 * before each change of descriptor and flushed before each read.
 */
#include "output_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "output_sink.h"

OutputCapture::OutputCapture() {
    std::FILE* file = std::tmpfile();
    if (file != nullptr) {
        // The file from tmpfile has no name left and goes with its last descriptor; the duplicate
        // keeps it alive past fclose.
        fd_ = dup(fileno(file));
        std::fclose(file);
    }
    ResetOutput();
    previous_ = SetOutputDescriptor(fd_);
}

OutputCapture::~OutputCapture() {
    ResetOutput();
    SetOutputDescriptor(previous_);
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::vector<std::uint8_t> OutputCapture::Take() {
    FlushOutput();
    std::vector<std::uint8_t> bytes;
    struct stat info {};
    if (fd_ < 0 || fstat(fd_, &info) != 0) {
        return bytes;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    // Both steps are needed: without the seek the next write would land at the old offset and
    // leave zero bytes before it.
    if (ftruncate(fd_, 0) == 0) {
        lseek(fd_, 0, SEEK_SET);
    }
    return bytes;
}

std::string OutputCapture::TakeText() {
    const std::vector<std::uint8_t> bytes = Take();
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}
