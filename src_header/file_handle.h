// An open C stream that closes itself.
#pragma once

#include <cstdio>
#include <memory>

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Owns a stream from std::fopen; null when the open failed.
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
