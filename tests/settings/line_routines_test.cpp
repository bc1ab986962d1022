// ReadTextLine, RemoveBlanks and SplitKeyValue.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "settings/rc_file.h"
#include "tests/support/temp_dir.h"

namespace {

using qvtest::TempDir;

// Exercises three line routines one at a time instead of as a chain: reading a line from a file,
// deleting blanks in place, and splitting a line into a row number and a value. Tables supply the
// inputs, with real files for the reader and writable buffers for the blank remover. Several
// lengths sit at the edge of a 1024-byte buffer, where the terminator takes the last byte.
struct BlanksCase {
    std::string in;
    std::string out;
};

TEST(RemoveBlanks, DeletesSpacesAndTabsOnly) {
    const BlanksCase kCases[] = {
        {"", ""},
        {"abc", "abc"},
        {"  a b\tc  ", "abc"},
        {"\t \t", ""},
        {"Copies = 5", "Copies=5"},
        {"[ QV 12 ]", "[QV12]"},
        {"Key=Value With Spaces\r", "Key=ValueWithSpaces\r"},
        {"a\rb\nc\vd\fe", "a\rb\nc\vd\fe"},  // other white space stays
        {std::string(1023, ' ') + "x", "x"},
        {"x" + std::string(1023, '\t'), "x"},
    };
    for (const BlanksCase& c : kCases) {
        // RemoveBlanks edits its argument, so each input is copied into a writable buffer with its
        // own terminator. An empty input still gives a valid one-byte buffer.
        std::vector<char> buf(c.in.begin(), c.in.end());
        buf.push_back('\0');
        // The result is the start of the buffer even when the input begins with blanks, so the
        // kept characters move forward to it.
        EXPECT_EQ(RemoveBlanks(buf.data()), buf.data());
        EXPECT_EQ(std::string(buf.data()), c.out) << '"' << c.in << '"';
    }
}

TEST(RemoveBlanks, LongLineKeepsOrder) {
    std::string in;
    std::string expected;
    for (int i = 0; i < 1024; ++i) {
        // Each third character, counted from the first, is replaced by a blank: 'a' and 'd' drop
        // out, so the result begins "bcef". Differing neighbours make a swapped or lost character
        // visible.
        const char c = static_cast<char>('a' + i % 26);
        in += (i % 3 == 0) ? ' ' : c;
        if (i % 3 != 0) {
            expected += c;
        }
    }
    EXPECT_STREQ(RemoveBlanks(in.data()), expected.c_str());
}

struct ReadCase {
    const char* pszWhat;
    std::string content;
    int nSize;
    std::vector<std::string> lines;  // every non-null result, in order
};

TEST(ReadTextLine, PiecesOfAFile) {
    // A size of n leaves room for n - 1 characters. With 4, "abcdef\n" gives "abc", "def", then an
    // empty piece for the newline that no longer fitted, and the next line gives "g".
    const ReadCase kCases[] = {
        {"one line", "abc\n", 1024, {"abc"}},
        {"no final newline", "abc", 1024, {"abc"}},
        {"carriage return stays", "a\r\nb\r\n", 1024, {"a\r", "b\r"}},
        {"empty lines", "\n\nx\n", 1024, {"", "", "x"}},
        {"empty file", "", 1024, {}},
        {"1023 characters and newline",
         std::string(1023, 'x') + "\n",
         1024,
         {std::string(1023, 'x'), ""}},
        {"1022 characters and newline",
         std::string(1022, 'x') + "\n",
         1024,
         {std::string(1022, 'x')}},
        {"long line split",
         std::string(1500, 'y') + "\nz\n",
         1024,
         {std::string(1023, 'y'), std::string(477, 'y'), "z"}},
        {"small buffer", "abcdef\ng\n", 4, {"abc", "def", "", "g"}},
        {"blanks kept", " a\tb \n", 1024, {" a\tb "}},
    };
    TempDir dir;
    for (const ReadCase& c : kCases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string path = dir.WriteFile("lines", c.content);
        // unique_ptr does not call its deleter on a null pointer, so a failed fopen reaches
        // ASSERT_TRUE without an fclose.
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> fp(std::fopen(path.c_str(), "r"),
                                                           &std::fclose);
        ASSERT_TRUE(fp);
        std::vector<std::string> got;
        char buf[1024];
        // Null ends the loop, so an empty line has to come back as an empty string; otherwise the
        // lines after it would be missing from the result.
        while (char* pszLine = ReadTextLine(buf, c.nSize, fp.get())) {
            EXPECT_EQ(pszLine, buf);
            got.emplace_back(pszLine);
        }
        EXPECT_EQ(got, c.lines);
    }
}

struct SplitCase {
    std::string line;
    int nResult;
    const char* pszValue;  // null: the value buffer stays unwritten
};

TEST(SplitKeyValue, KeyRowAndValue) {
    // The two failures leave different traces: an unknown key gives -1 but still copies its value,
    // while a line without '=' gives -2 and writes nothing.
    const SplitCase kCases[] = {
        {"MediaType=Plain", 0, "Plain"},
        {"PageSize=A4", 1, "A4"},
        {"Copies=5", 4, "5"},
        {"QVSkipBlank=ON", 20, "ON"},
        {"Language=us", 21, "us"},
        {"MediaType=a=b", 0, "a=b"},  // only the first '=' splits
        {"Foo=Bar=Baz", -1, "Bar=Baz"},
        {"MediaType=", 0, ""},
        {"=Plain", -1, "Plain"},
        {"mediatype=Plain", -1, "Plain"},
        {"MediaTyp=Plain", -1, "Plain"},
        {"MediaTypeX=Plain", -1, "Plain"},
        {"MediaType =Plain", -1, "Plain"},  // blanks are removed by the caller, not here
        {"MediaType=Thin\r", 0, "Thin\r"},
        {"NoEqualSign", -2, nullptr},
        {"", -2, nullptr},
        {"MediaType=" + std::string(1013, 'v'), 0, nullptr},  // checked below
    };
    const RcInfo rc;
    for (const SplitCase& c : kCases) {
        SCOPED_TRACE(c.line.substr(0, 40));
        char value[kValueSize];
        // The filler makes an untouched buffer recognisable for the -2 cases.
        std::memset(value, '#', sizeof value);
        EXPECT_EQ(SplitKeyValue(c.line.c_str(), value, &rc), c.nResult);
        if (c.pszValue != nullptr) {
            EXPECT_STREQ(value, c.pszValue);
        } else if (c.nResult == -2) {
            EXPECT_EQ(std::string(value, sizeof value), std::string(sizeof value, '#'));
        } else {
            // The long case is compared with the input itself. Its 10 characters up to '=' plus
            // 1013 make a line of 1023, the longest piece a 1024-byte read can return.
            EXPECT_EQ(std::string(value), c.line.substr(c.line.find('=') + 1));
        }
    }
}

TEST(SplitKeyValue, LooksOnlyAtTheCountedRows) {
    RcInfo rc;
    // PageSize is still in the table, but with one counted row it is treated as an unknown key:
    // -1, with the value copied.
    rc.nParamCount = 1;
    char value[kValueSize];
    EXPECT_EQ(SplitKeyValue("MediaType=Plain", value, &rc), 0);
    EXPECT_EQ(SplitKeyValue("PageSize=A4", value, &rc), -1);
    EXPECT_STREQ(value, "A4");
}

}  // namespace
