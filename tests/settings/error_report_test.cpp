// PrintError's messages, byte for byte, one write each.
#include "settings/error_report.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/support/stderr_capture.h"

using qvtest::CaptureStderrWrites;

namespace {

// Checks the text PrintError sends to standard error and the code it returns. The main test walks
// a table and captures the separate writes, so both the bytes and the number of writes are
// compared. The other tests cover long texts and a closed descriptor, where the returned code is
// all that can still be checked.
struct MessageCase {
    int nCode;
    const char* pszText;     // null: no text
    const char* pszMessage;  // null: nothing printed
};

constexpr MessageCase kCases[] = {
    {1, nullptr, "Error: cannot open file !!\n"},
    {1, "/tmp/x", "Error: /tmp/x :cannot open file !!\n"},
    {2, nullptr, "Error: invalid option !!\n"},
    {2, "-md Foo", "Error: -md Foo :invalid option !!\n"},
    {3, nullptr, "Error: exception handling !!\n"},
    {3, "T", "Error: exception handling !!\n"},
    {4, nullptr, "Error: section not found !!\n"},
    {4, "T", "Error: section not found !!\n"},
    {5, nullptr, "Error: invalid printer name at rc-file !!\n"},
    {5, "T", "Error: invalid printer name at rc-file !!\n"},
    {6, "paperinfij2", "Error: paperinfij2 :invalid format found in paperinf !!\n"},
    {6, nullptr, "Error: (null) :invalid format found in paperinf !!\n"},
    {7, "A4", "Error: A4: paper info not found in paperinf !!\n"},
    {7, nullptr, "Error: (null): paper info not found in paperinf !!\n"},
    {8, "QV9", "Error: QV9: this model is not supported !!\n"},
    {8, nullptr, "Error: (null): this model is not supported !!\n"},
    {9, nullptr, "Error: memory allocation failed !!\n"},
    {9, "T", "Error: memory allocation failed !!\n"},
    {10, nullptr, "Error: error occurred at print phase !!\n"},
    {10, "T", "Error: error occurred at print phase !!\n"},
    {11, nullptr, "Error: prohibited item is selected !!\n"},
    {11, "-md Thin", "Error: -md Thin :prohibited item is selected !!\n"},
    {12, nullptr, "Error: out of setting range !!\n"},
    {12, "-copies 0", "Error: -copies 0 :out of setting range !!\n"},
    {1, "", "Error:  :cannot open file !!\n"},
    {2, "100%s%d%n", "Error: 100%s%d%n :invalid option !!\n"},  // the text is not a format
    {0, nullptr, nullptr},
    {0, "text", nullptr},
    {13, "text", nullptr},
    {-1, "text", nullptr},
    {-1, nullptr, nullptr},
    {INT_MIN, nullptr, nullptr},
    {INT_MAX, "text", nullptr},
};

TEST(PrintError, MessagesInOneWrite) {
    for (const MessageCase& c : kCases) {
        // Codes repeat in the table, so the trace gives the text as well to identify the failing
        // row.
        SCOPED_TRACE(testing::Message() << c.nCode << " " << (c.pszText ? c.pszText : "(null)"));
        int nResult = 0;
        const std::vector<std::string> writes =
            CaptureStderrWrites([&] { nResult = PrintError(c.nCode, c.pszText); });
        // Codes without a message come back unchanged too: 13 and INT_MIN print nothing, yet are
        // returned as given.
        EXPECT_EQ(nResult, c.nCode);
        if (c.pszMessage == nullptr) {
            EXPECT_TRUE(writes.empty());
        } else {
            // Comparing with a one-element list also fails when the right bytes arrive in two
            // pieces, such as the prefix first and the rest later.
            EXPECT_EQ(writes, std::vector<std::string>{c.pszMessage});
        }
    }
}

TEST(PrintError, LongTextIsNotCut) {
    // This test compares the joined output, so it checks that nothing is cut but says nothing
    // about the number of writes.
    const std::string text(300000, 'p');
    int nResult = 0;
    const std::string err = qvtest::CaptureStderr([&] { nResult = PrintError(11, text.c_str()); });
    EXPECT_EQ(nResult, 11);
    EXPECT_EQ(err, "Error: " + text + " :prohibited item is selected !!\n");
}

TEST(PrintError, TextOfSeveralKilobytesInOneWrite) {
    // With 7 characters before the text and 38 after it, a message of 8045 bytes has to arrive as
    // one write.
    const std::string text(8000, 'q');
    const std::vector<std::string> writes =
        CaptureStderrWrites([&] { PrintError(7, text.c_str()); });
    EXPECT_EQ(writes, std::vector<std::string>{"Error: " + text +
                                               ": paper info not found in paperinf !!\n"});
}

TEST(PrintError, ClosedStandardErrorIsIgnored) {
    // The duplicate keeps the real standard error reachable while descriptor 2 is closed.
    // EXPECT_EQ does not leave the test on failure, so dup2 still restores the descriptor for
    // later tests.
    const int saved = dup(2);
    close(2);
    EXPECT_EQ(PrintError(10, nullptr), 10);
    dup2(saved, 2);
    close(saved);
}

}  // namespace
