/*
 * Checks the text that StartJob writes before the first page and EndJob after the last. The cases
 * start from an A4 job, change its fields, the selected settings or the environment, and compare
 * the whole header or the lines that depend on the change. Values reach the header in three ways:
 * through fields of the job, through the PageSize name in its settings, and through the variables
 * PASSWORD, OWNER and TITLE. The settings are copied when a job is made and the variables have to
 * be in place before the call, so a case sets both up first.
 */
#include "output/pjl_framing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "settings/param_ops.h"
#include "settings/param_table.h"
#include "tests/support/output_capture.h"
#include "tests/support/scoped_env.h"

namespace {

using qvtest::OutputCapture;
using qvtest::ScopedEnv;

// The escape sequence that switches a printer to PJL; it opens the header, and the footer has it
// twice.
const std::string kUel = "\x1B%-12345X";

class PjlFramingTest : public ::testing::Test {
  protected:
    PjlFramingTest() { SelectPageSize("A4"); }

    // Selects a PageSize value name in the settings of the jobs that A4Job makes from now on.
    void SelectPageSize(const char* valueName) {
        EXPECT_EQ(SetParamItem(kRowPageSize, valueName, &settings_, 0), 0) << valueName;
    }

    // A4 job with the settings of a fresh settings file: Auto colour, Normal, no duplex,
    // plain paper, automatic tray.
    FilterJob A4Job() const {
        // The paper code and the PageSize name are set apart from each other, so a case can make
        // them disagree to learn which of them a line follows.
        FilterJob job{};
        job.settings = settings_;
        job.paperCode = 9;
        job.colorMode = 2;
        job.resolution = 1;
        job.pageWidth = 2480;
        job.pageHeight = 3508;
        job.bytesPerLine = 2480 * 3;
        return job;
    }

    std::string Header(FilterJob job) {
        // The page record is new on each call, while work_ is shared with the fixture. TakeText
        // empties the capture, so a Footer call that follows returns the footer alone.
        PageState page{};
        page.work = &work_;
        EXPECT_EQ(StartJob(&job, &page), 0);
        return capture_.TakeText();
    }

    std::string Footer() {
        // EndJob gets no arguments, so the title of the footer does not come in through the call;
        // the cases keep TITLE set until Footer has returned.
        EXPECT_EQ(EndJob(), 0);
        return capture_.TakeText();
    }

    // The rest of the line that starts with prefix (its LF included), or "(none)".
    static std::string LineAfter(const std::string& header, std::string_view prefix) {
        std::size_t at = 0;
        while (at < header.size()) {
            const std::size_t end = header.find('\n', at);
            const std::string line =
                header.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
            // The match is tried at the start of a line only, so a prefix further along in a line
            // is not found.
            if (line.starts_with(prefix)) {
                return line.substr(prefix.size());
            }
            // The header ends without LF. Without this exit end + 1 would wrap from npos to 0 and
            // the search would start again from the top for ever.
            if (end == std::string::npos) {
                break;
            }
            at = end + 1;
        }
        return "(none)";
    }

    // Unsets the three variables for each test, so that the environment the tests run in cannot
    // add lines to the header. A case that needs one sets it with a ScopedEnv of its own.
    ScopedEnv password_{"PASSWORD", std::nullopt};
    ScopedEnv owner_{"OWNER", std::nullopt};
    ScopedEnv title_{"TITLE", std::nullopt};
    RcInfo settings_;
    JobWork work_{};
    OutputCapture capture_;
};

TEST_F(PjlFramingTest, HeaderWithoutEnvironmentIsExact) {
    // The raster data follows the final RaS2 directly, hence no LF there. Colour mode 2 gives
    // COLOR, resolution 1 NORMAL and duplex 0 OFF; the tray and media fields are zero and give
    // AUTO and REGULAR.
    const std::string expected =
        kUel +
        "@PJL \n"
        "@PJL SET HOLD=OFF\n"
        "@PJL SET STRINGCODESET=UTF8\n"
        "@PJL SET PAPER=A4\n"
        "@PJL SET BORDERLESS=OFF\n"
        "@PJL SET JTTOPMARGIN=300\n"
        "@PJL SET JTBOTMARGIN=300\n"
        "@PJL SET JTLEFTMARGIN=300\n"
        "@PJL SET JTRIGHTMARGIN=300\n"
        "@PJL SET RENDERMODE=COLOR\n"
        "@PJL SET PRINTQUALITY=NORMAL\n"
        "@PJL SET DUPLEX=OFF\n"
        "@PJL SET MEDIATYPE=REGULAR\n"
        "@PJL SET MANUALFEED=OFF\n"
        "@PJL SET SOURCETRAY=AUTO\n"
        "@PJL JOBSETTINGLOG DRIVER=I0004036110000000100020009000200000007\n"
        "@PJL SET FIDELITY=TRUE\n"
        "@PJL ENTER LANGUAGE=PWGRASTER\n"
        "RaS2";
    EXPECT_EQ(Header(A4Job()), expected);
    EXPECT_EQ(Footer(), kUel + kUel);
}

TEST_F(PjlFramingTest, EmptyEnvironmentValuesCountAsUnset) {
    const std::string unset = Header(A4Job());
    const ScopedEnv password("PASSWORD", "");
    const ScopedEnv owner("OWNER", "");
    const ScopedEnv title("TITLE", "");
    EXPECT_EQ(Header(A4Job()), unset);
    EXPECT_EQ(Footer(), kUel + kUel);
}

TEST_F(PjlFramingTest, PasswordGivesThreeHoldLinesWithUnquotedKey) {
    const ScopedEnv password("PASSWORD", "4711");
    const std::string start = kUel +
                              "@PJL \n"
                              "@PJL SET HOLD=STORE\n"
                              "@PJL SET HOLDTYPE=PRIVATE\n"
                              "@PJL SET HOLDKEY=4711\n"
                              "@PJL SET STRINGCODESET=UTF8\n";
    EXPECT_TRUE(Header(A4Job()).starts_with(start));
}

TEST_F(PjlFramingTest, NameLinesComeInFixedOrder) {
    const ScopedEnv owner("OWNER", "alice");
    const ScopedEnv title("TITLE", "Report");
    // User and job names alternate, and each is written twice. The footer's EOJ line ends in CR
    // LF, while these header lines end in LF.
    const std::string start = kUel +
                              "@PJL \n"
                              "@PJL SET HOLD=OFF\n"
                              "@PJL SET USERNAME=\"alice\"\n"
                              "@PJL SET JOBNAME=\"Report\"\n"
                              "@PJL SET LOGINUSER=\"alice\"\n"
                              "@PJL JOB NAME=\"Report\"\n"
                              "@PJL SET STRINGCODESET=UTF8\n";
    EXPECT_TRUE(Header(A4Job()).starts_with(start));
    EXPECT_EQ(Footer(), kUel + "@PJL EOJ NAME=\"Report\"\r\n" + kUel);
}

TEST_F(PjlFramingTest, OwnerWithoutTitleGivesNoJobNames) {
    const ScopedEnv owner("OWNER", "bob");
    const std::string header = Header(A4Job());
    EXPECT_TRUE(header.starts_with(kUel + "@PJL \n"
                                          "@PJL SET HOLD=OFF\n"
                                          "@PJL SET USERNAME=\"bob\"\n"
                                          "@PJL SET LOGINUSER=\"bob\"\n"
                                          "@PJL SET STRINGCODESET=UTF8\n"));
    EXPECT_EQ(header.find("JOBNAME"), std::string::npos);
    EXPECT_EQ(header.find("JOB NAME"), std::string::npos);
    EXPECT_EQ(Footer(), kUel + kUel);
}

TEST_F(PjlFramingTest, OutsideTextIsCleaned) {
    // Quotes and bytes below 0x20 go from names; only the control bytes go from the key.
    // UTF-8 passes unchanged.
    const ScopedEnv title("TITLE", "My \"big\"\r\nreport\x01 \xC3\xA9t\xC3\xA9");
    const ScopedEnv owner("OWNER", "o\"wn\ter");
    // The literal is split because a d straight after \x1F would be read as a further hex digit.
    // The quote stays in the key, which is written without quotes around it.
    const ScopedEnv password("PASSWORD",
                             "p\"w\x1F"
                             "d\n");
    const std::string header = Header(A4Job());
    EXPECT_EQ(LineAfter(header, "@PJL SET JOBNAME="), "\"My bigreport \xC3\xA9t\xC3\xA9\"\n");
    EXPECT_EQ(LineAfter(header, "@PJL JOB NAME="), "\"My bigreport \xC3\xA9t\xC3\xA9\"\n");
    EXPECT_EQ(LineAfter(header, "@PJL SET USERNAME="), "\"owner\"\n");
    EXPECT_EQ(LineAfter(header, "@PJL SET LOGINUSER="), "\"owner\"\n");
    EXPECT_EQ(LineAfter(header, "@PJL SET HOLDKEY="), "p\"wd\n");
    EXPECT_EQ(Footer(), kUel + "@PJL EOJ NAME=\"My bigreport \xC3\xA9t\xC3\xA9\"\r\n" + kUel);
}

// Names are cut to 255 bytes after cleaning, at the start of a UTF-8 character.
TEST_F(PjlFramingTest, LongNamesAreCutAtACharacter) {
    const std::string e = "\xC3\xA9";             // 2 bytes
    const std::string clef = "\xF0\x9D\x84\x9E";  // 4 bytes
    // Room is left for whole characters only. 254 letters and a 2-byte character make 256 bytes,
    // so the character goes and 254 are left; 251 letters and a 4-byte one make exactly 255 and
    // stay. In the cleaning case 20 quotes, CR and LF go first, which leaves 256 bytes, and only
    // the g is cut.
    const struct {
        const char* what;
        std::string text;
        std::string written;
    } kCases[] = {
        {"255 bytes stay", std::string(253, 'a') + e, std::string(253, 'a') + e},
        {"ASCII cut", std::string(300, 'a'), std::string(255, 'a')},
        {"2-byte character across the cut", std::string(254, 'a') + e, std::string(254, 'a')},
        {"4-byte character across the cut", std::string(252, 'a') + clef + "b",
         std::string(252, 'a')},
        {"4-byte character ends at the cut", std::string(251, 'a') + clef + "b",
         std::string(251, 'a') + clef},
        {"cut after cleaning", std::string(250, 'a') + std::string(20, '"') + "\r\n" + "bcdefg",
         std::string(250, 'a') + "bcdef"},
        {"120 KB", std::string(120 * 1024, 'x'), std::string(255, 'x')},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const ScopedEnv title("TITLE", c.text);
        const ScopedEnv owner("OWNER", c.text);
        const std::string header = Header(A4Job());
        const std::string quoted = "\"" + c.written + "\"";
        EXPECT_EQ(LineAfter(header, "@PJL SET JOBNAME="), quoted + "\n");
        EXPECT_EQ(LineAfter(header, "@PJL JOB NAME="), quoted + "\n");
        EXPECT_EQ(LineAfter(header, "@PJL SET USERNAME="), quoted + "\n");
        EXPECT_EQ(LineAfter(header, "@PJL SET LOGINUSER="), quoted + "\n");
        EXPECT_EQ(Footer(), kUel + "@PJL EOJ NAME=" + quoted + "\r\n" + kUel);
    }
}

TEST_F(PjlFramingTest, PaperKeywordByPaperCode) {
    // Codes with no keyword of their own, zero and negative ones included, give LETTER instead of
    // an error. Each keyword has its LF, so A4 cannot pass for A4LONG.
    const struct {
        std::int16_t paperCode;
        const char* keyword;
    } kCases[] = {
        {5, "LEGAL\n"},
        {7, "EXECUTIVE\n"},
        {9, "A4\n"},
        {11, "A5\n"},
        {13, "B5\n"},
        {14, "FOLIO\n"},
        {20, "COM10\n"},
        {27, "DL\n"},
        {28, "C5\n"},
        {34, "JISB5\n"},
        {37, "MONARCH\n"},
        {43, "POSTCARD\n"},
        {69, "JISB6\n"},
        {70, "A6\n"},
        {73, "JENVCHOU3\n"},
        {74, "A4LONG\n"},
        {75, "ROC16K\n"},
        {76, "SIXTEENK184X260\n"},
        {77, "SIXTEENK195X270\n"},
        {78, "MEXICANLEGAL\n"},
        {79, "INDIALEGAL\n"},
        {80, "JENVCHOU4\n"},
        {82, "WPOSTCARD\n"},
        {91, "ENVYOU4\n"},
        {265, "P4X6\n"},
        {266, "P5X8\n"},
        {272, "LBAN\n"},
        {273, "2LBAN\n"},
        {295, "P3X5\n"},
        {306, "ENVYOU2\n"},
        {1, "LETTER\n"},
        {3, "LETTER\n"},
        {8, "LETTER\n"},
        {12, "LETTER\n"},
        {0, "LETTER\n"},
        {-9, "LETTER\n"},
    };
    for (const auto& c : kCases) {
        FilterJob job = A4Job();
        job.paperCode = c.paperCode;
        EXPECT_EQ(LineAfter(Header(job), "@PJL SET PAPER="), c.keyword) << c.paperCode;
    }
}

TEST_F(PjlFramingTest, MarginLinesByBorderlessFlagAndPaper) {
    const std::string borderless =
        "@PJL SET BORDERLESS=ON\n@PJL SET JTTOPMARGIN=0\n@PJL SET JTLEFTMARGIN=0\n"
        "@PJL SET JTRIGHTMARGIN=0\n@PJL SET JTBOTMARGIN=0\n";
    const std::string envelope =
        "@PJL SET BORDERLESS=OFF\n@PJL SET JTTOPMARGIN=1200\n@PJL SET JTBOTMARGIN=1200\n"
        "@PJL SET JTLEFTMARGIN=300\n@PJL SET JTRIGHTMARGIN=300\n";
    const std::string sheet =
        "@PJL SET BORDERLESS=OFF\n@PJL SET JTTOPMARGIN=300\n@PJL SET JTBOTMARGIN=300\n"
        "@PJL SET JTLEFTMARGIN=300\n@PJL SET JTRIGHTMARGIN=300\n";
    // The flag comes from the selected PageSize name, the keyword from the paper code.
    const struct {
        // Borderless wins over the paper: QvA4_B with the envelope code 20 still gets zero
        // margins. Code 43 has no margins of its own and follows the name, zero with QvHagaki_B
        // and 300 with A4.
        const char* pageSize;
        std::int16_t paperCode;
        const std::string& lines;
    } kCases[] = {
        {"QvA4_B", 9, borderless},  {"QvHagaki_B", 43, borderless},
        {"QvA4_B", 20, borderless}, {"A4", 9, sheet},
        {"Letter", 1, sheet},       {"A4", 43, sheet},
        {"Env10", 20, envelope},    {"EnvDL", 27, envelope},
        {"EnvC5", 28, envelope},    {"EnvMonarch", 37, envelope},
        {"EnvChou3", 73, envelope}, {"EnvChou4", 80, envelope},
        {"EnvYou4", 91, envelope},  {"EnvYou2", 306, envelope},
    };
    for (const auto& c : kCases) {
        SelectPageSize(c.pageSize);
        FilterJob job = A4Job();
        job.paperCode = c.paperCode;
        const std::string header = Header(job);
        const std::size_t paperLine = header.find("@PJL SET PAPER=");
        // The block has to begin right after the PAPER line, and RENDERMODE has to follow right
        // after the block, so a margin line too many fails as well as one too few.
        const std::size_t margins = header.find('\n', paperLine) + 1;
        EXPECT_EQ(header.substr(margins, c.lines.size()), c.lines)
            << c.pageSize << " " << c.paperCode;
        EXPECT_EQ(header.find("@PJL SET RENDERMODE=", margins), margins + c.lines.size());
    }
}

TEST_F(PjlFramingTest, BorderlessA4GivesA4AndZeroMargins) {
    SelectPageSize("QvA4_B");
    const std::string header = Header(A4Job());
    EXPECT_NE(header.find("@PJL SET PAPER=A4\n@PJL SET BORDERLESS=ON\n@PJL SET JTTOPMARGIN=0\n"
                          "@PJL SET JTLEFTMARGIN=0\n@PJL SET JTRIGHTMARGIN=0\n"
                          "@PJL SET JTBOTMARGIN=0\n@PJL SET RENDERMODE="),
              std::string::npos);
}

TEST_F(PjlFramingTest, RenderModeQualityAndDuplexLines) {
    // One value goes into all three fields, and each field reads it in its own way. 2 gives COLOR,
    // HIGH and ON; 3 and -1 lie outside the range and fall back to COLOR, NORMAL and OFF.
    const struct {
        std::int16_t value;
        const char* colour;
        const char* quality;
        const char* duplex;
    } kCases[] = {
        {0, "GRAYSCALE\n", "DRAFT\n", "OFF\n"}, {1, "COLOR\n", "NORMAL\n", "ON\n"},
        {2, "COLOR\n", "HIGH\n", "ON\n"},       {3, "COLOR\n", "NORMAL\n", "OFF\n"},
        {-1, "COLOR\n", "NORMAL\n", "OFF\n"},
    };
    for (const auto& c : kCases) {
        FilterJob job = A4Job();
        job.colorMode = c.value;
        job.resolution = c.value;
        job.duplex = c.value;
        const std::string header = Header(job);
        EXPECT_EQ(LineAfter(header, "@PJL SET RENDERMODE="), c.colour) << c.value;
        EXPECT_EQ(LineAfter(header, "@PJL SET PRINTQUALITY="), c.quality) << c.value;
        EXPECT_EQ(LineAfter(header, "@PJL SET DUPLEX="), c.duplex) << c.value;
    }
}

TEST_F(PjlFramingTest, MediaKeywordByMediaType) {
    // 0 and the gap at 4 give REGULAR, as do values past either end of the range.
    const struct {
        std::int16_t mediaType;
        const char* keyword;
    } kCases[] = {
        {1, "THIN\n"},
        {2, "THICK\n"},
        {3, "THICK2\n"},
        {5, "RECYCLED\n"},
        {6, "BOND\n"},
        {7, "ENVELOPES\n"},
        {8, "ENVTHIN\n"},
        {9, "ENVTHICK\n"},
        {10, "POSTCARD\n"},
        {11, "LABEL\n"},
        {12, "GLOSSY\n"},
        {13, "INKJET\n"},
        {14, "IJHAGAKICOM\n"},
        {15, "GLOSSYHAGAKICOM\n"},
        {16, "PLAINHAGAKICOM\n"},
        {17, "IJHAGAKIADDR\n"},
        {18, "GLOSSYHAGAKIADDR\n"},
        {19, "PLAINHAGAKIADDR\n"},
        {0, "REGULAR\n"},
        {4, "REGULAR\n"},
        {20, "REGULAR\n"},
        {-3, "REGULAR\n"},
    };
    for (const auto& c : kCases) {
        FilterJob job = A4Job();
        job.mediaType = c.mediaType;
        EXPECT_EQ(LineAfter(Header(job), "@PJL SET MEDIATYPE="), c.keyword) << c.mediaType;
    }
}

TEST_F(PjlFramingTest, PaperSourceByInputSlot) {
    // Slot 7 turns manual feed on and then names no tray; the others turn it off and name one,
    // AUTO for slots with no tray of their own. The text is searched together with its neighbour
    // lines, so an extra tray line would be noticed.
    const struct {
        std::int16_t inputSlot;
        const char* lines;
    } kCases[] = {
        {1, "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=TRAY1\n"},
        {2, "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=TRAY2\n"},
        {3, "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=TRAY3\n"},
        {6, "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=MPTRAY\n"},
        {7, "@PJL SET MANUALFEED=ON\n"},
        {0, "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=AUTO\n"},
        {4, "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=AUTO\n"},
        {5, "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=AUTO\n"},
        {8, "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=AUTO\n"},
        {-1, "@PJL SET MANUALFEED=OFF\n@PJL SET SOURCETRAY=AUTO\n"},
    };
    for (const auto& c : kCases) {
        FilterJob job = A4Job();
        job.inputSlot = c.inputSlot;
        const std::string header = Header(job);
        const std::string expected =
            std::string("@PJL SET MEDIATYPE=REGULAR\n") + c.lines + "@PJL JOBSETTINGLOG DRIVER=";
        EXPECT_NE(header.find(expected), std::string::npos) << c.inputSlot;
    }
}

TEST_F(PjlFramingTest, LogLineCarriesTheWholeLog) {
    EXPECT_EQ(LineAfter(Header(A4Job()), "@PJL JOBSETTINGLOG DRIVER="),
              "I0004036110000000100020009000200000007\n");
    // Out-of-table resolution and duplex leave their fields out: 30 characters.
    FilterJob job = A4Job();
    // Each of the two values drops a field of four digits, so 38 characters become 30 and the
    // later fields move up: the 0002 in front of 0009 and the 0000 in front of 0007 are gone.
    job.resolution = 5;
    job.duplex = 3;
    EXPECT_EQ(LineAfter(Header(job), "@PJL JOBSETTINGLOG DRIVER="),
              "I00040361100000001000900020007\n");
    // The paper code is still 9, yet the field 0009 becomes 0112: the log takes its paper from the
    // PageSize name.
    SelectPageSize("QvA4_B");
    EXPECT_EQ(LineAfter(Header(A4Job()), "@PJL JOBSETTINGLOG DRIVER="),
              "I0004036110000000100020112000200000007\n");
}

TEST_F(PjlFramingTest, PreparesThePageRecord) {
    // Header makes its own page record, so this case calls StartJob itself. 17 and 5 are leftovers
    // that have to be overwritten, the band height by the page height and the count by zero; a
    // count carried over could shift the sides of duplex pages.
    PageState page{};
    page.bandHeight = 17;
    work_.pageHeaderCount = 5;
    page.work = &work_;
    FilterJob job = A4Job();
    EXPECT_EQ(StartJob(&job, &page), 0);
    EXPECT_EQ(page.bandHeight, 3508);
    EXPECT_EQ(work_.pageHeaderCount, 0u);
}

TEST_F(PjlFramingTest, PageHeightZeroStillWritesTheWholeHeader) {
    // TakeText has already emptied the capture here, so the last check sees the second header
    // alone. The two are equal because the header text does not change when the page height is 0,
    // and the band height goes from 40 to 0 without an error.
    const std::string normal = Header(A4Job());
    FilterJob job = A4Job();
    job.pageHeight = 0;
    PageState page{};
    page.bandHeight = 40;
    page.work = &work_;
    EXPECT_EQ(StartJob(&job, &page), 0);
    EXPECT_EQ(page.bandHeight, 0);
    EXPECT_EQ(capture_.TakeText(), normal);
}

}  // namespace
