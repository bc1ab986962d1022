// Pages as the tests compare them: PPM input pages, and the PWG pages of a job decoded by libcups.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

struct Page {
    unsigned width = 0;
    unsigned height = 0;
    unsigned channels = 0;  // 3 for RGB, 1 for grey
    std::vector<std::uint8_t> pixels;
};

// Reads every page of a binary PPM (P6, maxval 255) stream; false with a reason on a bad stream.
bool ReadPpmPages(const std::string& data, std::vector<Page>* pages, std::string* problem);

// One page header of the job, as libcups reports it.
struct PwgPageHeader {
    unsigned width;
    unsigned height;
    unsigned bitsPerColor;
    unsigned bitsPerPixel;
    unsigned bytesPerLine;
    unsigned colorSpace;
    unsigned numColors;
    unsigned pageSize[2];
    unsigned resolution[2];
    unsigned duplex;
    unsigned numCopies;
};

// The three parts of a job: the PJL header up to and including the switch into PWG raster, the
// raster stream from "RaS2" on, and the footer after the last page.
struct JobParts {
    std::string header;
    std::string raster;
    std::string footer;
};

// Splits a job whose footer is known; false with a reason when the job does not have that form.
bool SplitJob(const std::string& job, const std::string& expectedFooter, JobParts* parts,
              std::string* problem);

// Decodes a PWG raster stream with libcups; false with a reason when libcups refuses it.
bool DecodePwg(const std::string& raster, std::vector<PwgPageHeader>* headers,
               std::vector<Page>* pages, std::string* problem);

// The grey value of an RGB pixel: (B * 0.11 + G * 0.59) + R * 0.30 with double weights in
// extended precision, truncated.
std::uint8_t GreyOf(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// What the printer should receive for an input page: as it is, or turned by 180 degrees, in
// colour or converted to grey.
Page ExpectedPage(const Page& input, bool rotated, bool grey);

// Empty when the pages are equal, else where and how they first differ.
std::string ComparePages(const Page& expected, const Page& actual);

}  // namespace e2e
