// The job inspector's stream reader. Invariants: a fault is reported inside the stream with a
// reason; every page handed on gets exactly its height in lines of bytesPerLine bytes, between
// one begin and one end; a well-formed job's pages and footer follow each other without gaps.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tests/fuzz/fuzz_support.h"
#include "tools/job_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool inPage = false;
    std::uint64_t lines = 0;
    std::uint32_t expectLines = 0;
    std::uint32_t lineBytes = 0;
    std::size_t ended = 0;
    qvjob::PageSink sink;
    sink.begin = [&](const qvjob::PageInfo& page) {
        inPage = true;
        lines = 0;
        expectLines = page.height;
        lineBytes = page.bytesPerLine;
        return true;
    };
    sink.line = [&](std::span<const std::uint8_t> line) {
        qvfuzz::Check(inPage, "lines come between begin and end");
        qvfuzz::Check(line.size() == lineBytes, "every line has bytesPerLine bytes");
        ++lines;
        return true;
    };
    sink.end = [&](const qvjob::PageInfo& page) {
        qvfuzz::Check(inPage && lines == expectLines && page.height == expectLines,
                      "a page ends after exactly its height in lines");
        inPage = false;
        ++ended;
        return true;
    };

    qvjob::JobInfo job;
    qvjob::StreamError error;
    const bool ok = qvjob::ReadJob({data, size}, &job, &error, sink);
    qvfuzz::Check(ended == job.pages.size(), "every page read was ended once");
    if (!ok) {
        qvfuzz::Check(error.offset <= size && !error.message.empty(),
                      "a fault has an offset inside the stream and a reason");
        return 0;
    }
    qvfuzz::Check(!inPage, "no page is left open");
    std::size_t next = job.rasterOffset + 4;
    for (const qvjob::PageInfo& page : job.pages) {
        qvfuzz::Check(page.offset == next, "pages follow each other");
        qvfuzz::Check(page.records <= page.height, "a record stands for at least one line");
        next = page.offset + qvjob::kPageHeaderSize + page.bodyBytes;
    }
    qvfuzz::Check(job.footerOffset == next && next <= size, "the footer follows the last page");
    return 0;
}
