/*
 * Checks a store that keeps PPM pages in a file without a name and gives them back. Pages go in
 * either as one stream through Fill, or line by line through Open, AddPage, AddLine and EndPage;
 * both ways build the same list of pages with their size and whether they are white. They come out
 * whole through Send, which can also make a white filler page, or one line at a time through
 * ReadLine. The input can be closed once Fill has returned.
 */
#include "spool_common/page_spool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qvspool {
namespace {

// Only the last byte can differ from the rest, which makes a page that is white except for its
// very end. The size check is needed because back() on an empty string is undefined.
std::string Ppm(const std::string& header, unsigned bytes, char fill, char last) {
    std::string raster(bytes, fill);
    if (bytes > 0) {
        raster.back() = last;
    }
    return header + raster;
}

// Everything the spool sends back for its pages and a filler, read through a file.
std::string SendAll(const qvtest::TempDir& dir, const PageSpool& spool, bool withFiller) {
    std::string out = dir.File("sent");
    // Starts from an empty file on each call, so that earlier output cannot be left behind.
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_GE(fd, 0);
    std::string error;
    for (const SpooledPage& page : spool.pages()) {
        EXPECT_EQ(spool.Send(&page, 0, 0, fd, error), 0) << error;
    }
    if (withFiller) {
        // With no page given, the two numbers are the filler's size: 2 by 1 pixels gives 2 * 1 * 3
        // = 6 white bytes after the header.
        EXPECT_EQ(spool.Send(nullptr, 2, 1, fd, error), 0) << error;
    }
    close(fd);
    return qvtest::ReadFile(out);
}

TEST(PageSpool, KeepsPagesWithTheirSizeAndWhetherTheyAreWhite) {
    qvtest::TempDir dir;
    std::string white = Ppm("P6\n2 2\n255\n", 12, '\xff', '\xff');
    // A header with a comment and with its numbers on one line is valid too. The last of its 6
    // bytes is 0xfe, one below white.
    std::string almost = Ppm("P6 # a comment\n2 1 255\n", 6, '\xff', '\xfe');
    std::string stream = white + almost;
    int in = dir.OpenBytes("pages", stream);
    PageSpool spool;
    std::string error;
    ASSERT_EQ(spool.Fill(in, dir.path(), error), 0) << error;
    close(in);
    ASSERT_EQ(spool.pages().size(), 2u);
    EXPECT_TRUE(spool.pages()[0].white);
    EXPECT_EQ(spool.pages()[0].width, 2u);
    EXPECT_EQ(spool.pages()[0].height, 2u);
    EXPECT_FALSE(spool.pages()[1].white) << "one byte below white is printed";
    EXPECT_EQ(spool.pages()[1].height, 1u);
    // Must be checked before SendAll, which makes a file of its own in this folder.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"pages"}) << "the spool file has no name";
    // The pages come back with their original headers, comment included.
    EXPECT_EQ(SendAll(dir, spool, true), stream + "P6\n2 1\n255\n" + std::string(6, '\xff'));
}

// Lines come back from the page they belong to, whatever header comes before it.
TEST(PageSpool, ReadsLinesOfAPageBack) {
    qvtest::TempDir dir;
    const std::string first = "P6\n1 2\n255\n" + std::string("abcdef");
    const std::string second = "P6 # comment\n2 2 255\n" + std::string("ghijklmnopqr");
    int in = dir.OpenBytes("pages", first + second);
    PageSpool spool;
    std::string error;
    ASSERT_EQ(spool.Fill(in, dir.path(), error), 0) << error;
    close(in);
    ASSERT_EQ(spool.pages().size(), 2u);
    std::vector<std::uint8_t> line(6);
    ASSERT_EQ(spool.ReadLine(spool.pages()[1], 1, line, error), 0) << error;
    EXPECT_EQ(std::string(line.begin(), line.end()), "mnopqr");
    std::vector<std::uint8_t> short3(3);
    ASSERT_EQ(spool.ReadLine(spool.pages()[0], 1, short3, error), 0) << error;
    EXPECT_EQ(std::string(short3.begin(), short3.end()), "def");
    // The page is 2 lines high, so 1 is its last line.
    EXPECT_NE(spool.ReadLine(spool.pages()[0], 2, short3, error), 0) << "past the last line";
    EXPECT_NE(spool.ReadLine(spool.pages()[1], 0, short3, error), 0) << "a line of another width";
}

// Pages given line by line: short pages are made white to their end, and the pages read back
// as they were given.
TEST(PageSpool, TakesPagesLineByLine) {
    qvtest::TempDir dir;
    PageSpool spool;
    std::string error;
    ASSERT_EQ(spool.Open(dir.path(), error), 0) << error;
    const std::vector<std::uint8_t> ab = {'a', 'b', 'c', 'd', 'e', 'f'};
    ASSERT_EQ(spool.AddPage(2, 2, error), 0) << error;
    ASSERT_EQ(spool.AddLine(ab, error), 0) << error;
    // The refused line must leave no trace: the page sent at the end holds one line and then
    // white.
    EXPECT_NE(spool.AddLine(std::vector<std::uint8_t>(3, 0), error), 0) << "a line too short";
    ASSERT_EQ(spool.EndPage(error), 0) << error;
    ASSERT_EQ(spool.AddPage(1, 1, error), 0) << error;
    ASSERT_EQ(spool.AddLine(std::vector<std::uint8_t>(3, 255), error), 0) << error;
    EXPECT_NE(spool.AddLine(std::vector<std::uint8_t>(3, 255), error), 0) << "past the page";
    ASSERT_EQ(spool.EndPage(error), 0) << error;
    ASSERT_EQ(spool.pages().size(), 2u);
    // The first line decides this; the white that completes the page does not make it a white
    // page.
    EXPECT_FALSE(spool.pages()[0].white);
    EXPECT_TRUE(spool.pages()[1].white);
    EXPECT_TRUE(dir.List().empty()) << "the spool file has no name";
    EXPECT_EQ(SendAll(dir, spool, false), "P6\n2 2\n255\nabcdef" + std::string(6, '\xff') +
                                              "P6\n1 1\n255\n" + std::string(3, '\xff'));
}

TEST(PageSpool, RefusesStreamsThatAreNotPpmPages) {
    struct Case {
        const char* name;
        std::string stream;
        const char* message;
    };
    // The last case has a complete first page and then 3 of the 12 bytes of the second, so the
    // message must count pages and name page 2.
    const Case cases[] = {
        {"NotPpm", "%PDF-1.4", "page 1 of the rendered pages is not a binary PPM page"},
        {"SixteenBit", "P6\n1 1\n65535\n" + std::string(6, '\0'),
         "page 1 of the rendered pages has a malformed header"},
        {"NoHeight", "P6\n1\n", "malformed header"},
        {"Short", Ppm("P6\n2 2\n255\n", 12, '\0', '\0') + "P6\n2 2\n255\n" + "abc",
         "page 2 of the rendered pages is cut short"},
    };
    for (const Case& c : cases) {
        qvtest::TempDir dir;
        int in = dir.OpenBytes("pages", c.stream);
        PageSpool spool;
        std::string error;
        EXPECT_EQ(spool.Fill(in, dir.path(), error), 1) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        close(in);
    }
}

TEST(PageSpool, AnEmptyStreamHasNoPages) {
    qvtest::TempDir dir;
    int in = dir.OpenBytes("pages", "");
    PageSpool spool;
    std::string error;
    // A stream that ends before the first header is not an error, unlike one that ends inside a
    // page.
    EXPECT_EQ(spool.Fill(in, dir.path(), error), 0);
    EXPECT_TRUE(spool.pages().empty());
    close(in);
}

}  // namespace
}  // namespace qvspool
