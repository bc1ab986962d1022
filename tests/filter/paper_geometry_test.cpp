/*
 * Checks how the selected paper is turned into a raster size in pixels and a paper size, and how
 * both end up in the job. Tables of small file contents are written to a temporary folder and read
 * by ReadPaperInfo and ReadPaperDimensions, which look up the paper named in the settings record.
 * The dimension files are located from the path of the paper information file, so much of the
 * checking concerns names and path lengths. The last fixture runs LoadSettings, which combines the
 * settings file with both lookups.
 */
#include "filter_base/paper_geometry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "filter/job_settings.h"
#include "settings/param_ops.h"
#include "settings/param_table.h"
#include "tests/support/files.h"
#include "tests/support/settings_file.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/temp_dir.h"

namespace {

using qvtest::StderrCapture;
using qvtest::TempDir;
using qvtest::WriteFile;

// A settings record with the paper selected.
RcInfo SelectPaper(const char* valueName) {
    RcInfo settings;
    // EXPECT is needed here because the ASSERT macros return without a value, which a function
    // returning a record does not allow.
    EXPECT_EQ(SetParamItem(kRowPageSize, valueName, &settings, 0), 0) << valueName;
    return settings;
}

// On failure the expected width and height are 0, because the job starts zeroed and must be left
// untouched. Result 6 is a format error, 7 a paper that was not found.
struct InfoCase {
    const char* name;
    std::string contents;
    int result;
    int width;
    int height;
    const char* message;
};

// Names the case in test listings.
void PrintTo(const InfoCase& c, std::ostream* os) {
    *os << c.name;
}

class PaperInfoTest : public testing::TestWithParam<InfoCase> {};

TEST_P(PaperInfoTest, ReadsTheRasterSizeOfTheSelectedPaper) {
    const InfoCase& c = GetParam();
    const RcInfo settings = SelectPaper("A4");
    TempDir dir;
    const std::string path = dir.File("qvpaperinfij2");
    WriteFile(path, c.contents);
    FilterJob job{};
    StderrCapture err;
    EXPECT_EQ(ReadPaperInfo(path.c_str(), &job, &settings), c.result);
    EXPECT_EQ(err.Stop(), c.message);
    EXPECT_EQ(job.pageWidth, c.width);
    EXPECT_EQ(job.pageHeight, c.height);
}

const char kBadFormat[] = "Error: A4 :invalid format found in paperinf !!\n";
const char kNotFound[] = "Error: A4: paper info not found in paperinf !!\n";
// The reader skips four header tokens, whatever they say, before the first record; these are four.
const std::string kHeader = "PaperInfo v2 300dpi rgb\n";

// A record is a key and two numbers, parted by any whitespace, and its key must begin with the
// paper name and a colon: "A4:portrait" matches, "A4x:" and "QvA4_B:" do not. Numbers are checked
// even in records of other papers, so "Letter: x 1" fails with 6 before A4 is reached. Ending
// between records gives 7, ending inside the header or a record gives 6. Header tokens may have 63
// characters and keys 1024, here 3 for "A4:" plus 1021.
INSTANTIATE_TEST_SUITE_P(
    Files, PaperInfoTest,
    testing::Values(
        InfoCase{"Match", kHeader + "Letter: 1 2\nA4: 8 4\n", 0, 8, 4, ""},
        InfoCase{"AnyWhitespace", "h1\th2\n\nh3 h4   A4:\n8\t\t4", 0, 8, 4, ""},
        InfoCase{"LongerKeysDoNotMatch", kHeader + "QvA4_B: 1 1\nA4x: 2 2\nA4: 3 3\n", 0, 3, 3, ""},
        InfoCase{"FirstMatchWins", kHeader + "A4: 1 1\nA4: 2 2\n", 0, 1, 1, ""},
        InfoCase{"TextAfterTheColon", kHeader + "A4:portrait 5 6\n", 0, 5, 6, ""},
        InfoCase{"WordBeforeTheMatch", kHeader + "Letter: x 1\nA4: 2 2\n", 6, 0, 0, kBadFormat},
        InfoCase{"NumberWithTrailingText", kHeader + "A4: 2x 2\n", 6, 0, 0, kBadFormat},
        InfoCase{"RecordCutShort", kHeader + "Letter: 1", 6, 0, 0, kBadFormat},
        InfoCase{"Empty", "", 6, 0, 0, kBadFormat},
        InfoCase{"ThreeHeaderTokens", "a b c", 6, 0, 0, kBadFormat},
        InfoCase{"HeaderOnly", kHeader, 7, 0, 0, kNotFound},
        InfoCase{"NoRecordForThePaper", kHeader + "Letter: 1 2\n", 7, 0, 0, kNotFound},
        InfoCase{"HeaderTokenOf63", std::string(63, 'h') + " b c d A4: 1 2", 0, 1, 2, ""},
        InfoCase{"HeaderTokenOf64", std::string(64, 'h') + " b c d A4: 1 2", 6, 0, 0, kBadFormat},
        InfoCase{"KeyOf1024", kHeader + "A4:" + std::string(1021, 'k') + " 1 2", 0, 1, 2, ""},
        InfoCase{"KeyOf1025", kHeader + "A4:" + std::string(1022, 'k') + " 1 2", 6, 0, 0,
                 kBadFormat}),
    [](const testing::TestParamInfo<InfoCase>& info) { return info.param.name; });

TEST(PaperInfo, MissingFileIsReportedWithItsPath) {
    TempDir dir;
    const std::string path = dir.File("paperinfij2");
    FilterJob job{};
    StderrCapture err;
    // No paper is selected here; the file is opened before the paper matters, and the message
    // names the path instead.
    const RcInfo settings;
    EXPECT_EQ(ReadPaperInfo(path.c_str(), &job, &settings), 1);
    EXPECT_EQ(err.Stop(), "Error: " + path + " :cannot open file !!\n");
}

struct DimensionCase {
    const char* name;
    const char* imagingArea;     // null: no such file
    const char* paperDimension;  // null: no such file
    int result;
    int width;
    int height;
};

// Names the case in test listings.
void PrintTo(const DimensionCase& c, std::ostream* os) {
    *os << c.name;
}

class PaperDimensionTest : public testing::TestWithParam<DimensionCase> {};

TEST_P(PaperDimensionTest, ReadsThePaperSizeBesideThePaperInformationFile) {
    const DimensionCase& c = GetParam();
    const RcInfo settings = SelectPaper("A4");
    TempDir dir;
    if (c.imagingArea != nullptr) {
        WriteFile(dir.File("ImagingArea"), c.imagingArea);
    }
    if (c.paperDimension != nullptr) {
        WriteFile(dir.File("PaperDimension"), c.paperDimension);
    }
    // This file is never created: just its path is used, to work out where the two dimension files
    // are.
    const std::string path = dir.File("paperinfij2");
    FilterJob job{};
    StderrCapture err;
    EXPECT_EQ(ReadPaperDimensions(path.c_str(), &job, &settings), c.result);
    std::string message;
    // Results 13 and 14, the malformed entries, are silent, so the expected message stays empty
    // for them as it does for success.
    if (c.result == 7) {
        message = "Error: A4: paper info not found in paperinf !!\n";
    } else if (c.result == 1) {
        // Each case with result 1 leaves out one file, and the message must name that one.
        message =
            "Error: " + dir.File(c.imagingArea == nullptr ? "ImagingArea" : "PaperDimension") +
            " :cannot open file !!\n";
    }
    EXPECT_EQ(err.Stop(), message);
    EXPECT_EQ(job.paperWidth, c.width);
    EXPECT_EQ(job.paperHeight, c.height);
}

// An ImagingArea entry needs four numbers, or the result is 13; a PaperDimension entry needs two,
// or it is 14. A paper missing from one file is accepted: without an ImagingArea entry the size is
// still read, and without a PaperDimension entry it stays 0 x 0 with result 0. Result 7 needs it
// missing from both. The first matching entry decides, even when a correct one follows, and a
// leading space hides an entry.
INSTANTIATE_TEST_SUITE_P(
    Files, PaperDimensionTest,
    testing::Values(
        DimensionCase{"BothEntries", "A4:\t1\t2\t3\t4\n", "Letter:\t612\t792\nA4:\t595\t842\n", 0,
                      595, 842},
        DimensionCase{"AnyWhitespace", "A4: 1  2\t 3 4\r\n", "A4:  595 \t 842\r\n", 0, 595, 842},
        DimensionCase{"ImagingAreaWithThreeNumbers", "A4:\t1\t2\t3\n", "A4:\t595\t842\n", 13, 0, 0},
        DimensionCase{"ImagingAreaWithAWord", "A4:\t1\t2\tx\t4\n", "A4:\t595\t842\n", 13, 0, 0},
        DimensionCase{"OnlyTheFirstEntryCounts", "A4:\t1\t2\t3\nA4:\t1\t2\t3\t4\n",
                      "A4:\t595\t842\n", 13, 0, 0},
        DimensionCase{"PaperDimensionWithOneNumber", "A4:\t1\t2\t3\t4\n", "A4:\t595\n", 14, 0, 0},
        DimensionCase{"NotInImagingArea", "Letter:\t1\t2\t3\t4\n", "A4:\t595\t842\n", 0, 595, 842},
        DimensionCase{"NotInPaperDimension", "A4:\t1\t2\t3\t4\n", "Letter:\t612\t792\n", 0, 0, 0},
        DimensionCase{"InNeither", "", "QvA4_B:\t1\t2\nA4x:\t3\t4\n", 7, 0, 0},
        DimensionCase{"EntryMustStartTheLine", "", " A4:\t595\t842\n", 7, 0, 0},
        DimensionCase{"NoImagingAreaFile", nullptr, "A4:\t595\t842\n", 1, 0, 0},
        DimensionCase{"NoPaperDimensionFile", "A4:\t1\t2\t3\t4\n", nullptr, 1, 0, 0}),
    [](const testing::TestParamInfo<DimensionCase>& info) { return info.param.name; });

TEST(PaperDimensions, EntryKeysOfMoreThan255AreRefused) {
    const RcInfo settings = SelectPaper("A4");
    TempDir dir;
    const std::string path = dir.File("paperinfij2");
    // 3 characters for "A4:" plus 252 make 255, the longest key accepted; one more makes the entry
    // malformed.
    const std::string key255 = "A4:" + std::string(252, 'k');
    const std::string key256 = key255 + "k";
    struct KeyCase {
        std::string imagingArea;
        std::string paperDimension;
        int result;
    };
    for (const KeyCase& c : {KeyCase{key255 + "\t1\t2\t3\t4\n", key255 + "\t5\t6\n", 0},
                             KeyCase{key256 + "\t1\t2\t3\t4\n", key255 + "\t5\t6\n", 13},
                             KeyCase{key255 + "\t1\t2\t3\t4\n", key256 + "\t5\t6\n", 14}}) {
        WriteFile(dir.File("ImagingArea"), c.imagingArea);
        WriteFile(dir.File("PaperDimension"), c.paperDimension);
        FilterJob job{};
        StderrCapture err;
        EXPECT_EQ(ReadPaperDimensions(path.c_str(), &job, &settings), c.result);
        EXPECT_EQ(err.Stop(), "");
    }
}

TEST(PaperDimensions, FilesAreFoundWhereTheMarkStandsOrInTheFolder) {
    const RcInfo settings = SelectPaper("A4");
    TempDir dir;
    WriteFile(dir.File("qv_ImagingArea"), "A4:\t1\t2\t3\t4\n");
    WriteFile(dir.File("qv_PaperDimension"), "A4:\t100\t200\n");
    WriteFile(dir.File("ImagingArea"), "A4:\t1\t2\t3\t4\n");
    WriteFile(dir.File("PaperDimension"), "A4:\t300\t400\n");
    struct PathCase {
        std::string infoPath;
        int width;
    };
    // The mark is "paperinfij2". Text in front of it is kept and text after it is dropped, so
    // "qv_paperinfij2_300dpi" leads to "qv_ImagingArea" and "qv_PaperDimension", with width 100. A
    // name without the mark, such as "paperinfo.txt", falls back to the plain names in the same
    // folder, with width 300.
    for (const PathCase& c :
         {PathCase{dir.File("qv_paperinfij2_300dpi"), 100},
          PathCase{dir.File("qv_paperinfij2"), 100}, PathCase{dir.File("paperinfij2"), 300},
          PathCase{dir.File("paperinfo.txt"), 300}}) {
        FilterJob job{};
        EXPECT_EQ(ReadPaperDimensions(c.infoPath.c_str(), &job, &settings), 0) << c.infoPath;
        EXPECT_EQ(job.paperWidth, c.width) << c.infoPath;
    }
}

TEST(PaperDimensions, OverlongPathsAreRefusedNotCut) {
    const RcInfo settings = SelectPaper("A4");
    TempDir dir;
    // 244 characters before the mark: ImagingArea fits in 255, PaperDimension does not.
    const std::string folder = dir.path() + "/" + std::string(242 - dir.path().size(), 'd');
    // With the slash that makes 244 characters: 11 more for ImagingArea give 255, 14 more for
    // PaperDimension give 258. The subtraction above needs a temporary path of at most 242
    // characters, or it would wrap around.
    ASSERT_EQ(folder.size(), 243u);
    // A short name in a deep folder: the path fits, the derived ImagingArea path does not.
    const std::string deep = dir.path() + "/" + std::string(248 - dir.path().size(), 'e');
    struct LongCase {
        std::string infoPath;
        std::string named;
    };
    // 256 characters in all, one more than is accepted, so the given path itself is refused.
    const std::string longInfo = dir.path() + "/" + std::string(255 - dir.path().size(), 'p');
    // The long folder is never created, so ImagingArea could not be opened there either. That
    // PaperDimension is named all the same shows that its length is judged before a failed open of
    // ImagingArea is reported. In the last case the given path has 251 characters and the derived
    // one 261.
    for (const LongCase& c : {LongCase{longInfo, longInfo},
                              LongCase{folder + "/paperinfij2", folder + "/PaperDimension"},
                              LongCase{deep + "/p", deep + "/ImagingArea"}}) {
        FilterJob job{};
        StderrCapture err;
        EXPECT_EQ(ReadPaperDimensions(c.infoPath.c_str(), &job, &settings), 1);
        EXPECT_EQ(err.Stop(), "Error: " + c.named + " :cannot open file !!\n");
    }
}

TEST(BorderlessPaper, OnlyKnownNamesWithTheMarkAreBorderless) {
    struct NameCase {
        const char* name;
        int result;
    };
    // The ending alone decides nothing: "QvA3_B_B" is known with the double mark, while "QvA4_B_B"
    // is not, since that paper is listed as "QvA4_B". Case matters as well.
    for (const NameCase& c : {NameCase{"QvA4_B", 1},
                              NameCase{"QvA3_B_B", 1},
                              NameCase{"QvLedger_B_B", 1},
                              NameCase{"QvB4_B_B", 1},
                              NameCase{"QvLetter_B", 1},
                              NameCase{"QvA6_B", 1},
                              NameCase{"QvPostC4x6_B", 1},
                              NameCase{"QvIndexC5x8_B", 1},
                              NameCase{"QvPhotoL_B", 1},
                              NameCase{"QvPhoto2L_B", 1},
                              NameCase{"QvHagaki_B", 1},
                              NameCase{"Qv12cmDisc_B", 1},
                              NameCase{"A4", 0},
                              NameCase{"Tabloid_S", 0},
                              NameCase{"QvPostC4x6_S", 0},
                              NameCase{"MexicanLegal", 0},
                              NameCase{"FanFoldGermanLegal", 0},
                              NameCase{"QvA4_B_B", 0},
                              NameCase{"qva4_b", 0},
                              NameCase{"", 0}}) {
        EXPECT_EQ(IsBorderlessPaper(c.name), c.result) << c.name;
    }
}

// Provides valid paper files for A4 and Letter but no settings file; each test writes its own or
// tests its absence. Letter is left out of the ImagingArea file, which does not stop it from being
// loaded.
class LoadSettingsTest : public testing::Test {
  protected:
    void SetUp() override {
        WriteFile(dir_.File("qvpaperinfij2"),
                  "PaperInfo v2 300dpi rgb\nA4: 40 56\nLetter: 41 53\n");
        WriteFile(dir_.File("qvImagingArea"), "A4:\t1\t2\t3\t4\n");
        WriteFile(dir_.File("qvPaperDimension"), "A4:\t595\t842\nLetter:\t612\t792\n");
        rcPath_ = dir_.File("qv5100rc");
        infoPath_ = dir_.File("qvpaperinfij2");
        // The job holds pointers into these strings, so they are members that live as long as the
        // job and must not be changed after this.
        job_.rcPath = rcPath_.c_str();
        job_.paperInfoPath = infoPath_.c_str();
    }

    TempDir dir_;
    std::string rcPath_;
    std::string infoPath_;
    FilterJob job_{};
};

TEST_F(LoadSettingsTest, CopiesTheSelectedSettingsAndThePaperGeometry) {
    WriteFile(rcPath_, qvtest::SettingsFile("QV5100",
                                            "MediaType=Thick\nPageSize=Letter\n"
                                            "InputSlot=Tray2\nQVResolution=Fine\nCopies=3\n"
                                            "Collate=ON\nQVMonoColor=Mono\n"
                                            "QVDuplex=DuplexNoTumble\n"));
    ASSERT_EQ(LoadSettings(&job_), 0);
    EXPECT_EQ(job_.mediaType, 2);
    EXPECT_EQ(job_.paperCode, 1);
    EXPECT_EQ(job_.inputSlot, 2);
    EXPECT_EQ(job_.resolution, 2);
    EXPECT_EQ(job_.copies, 3);
    EXPECT_EQ(job_.collate, 1);
    EXPECT_EQ(job_.colorMode, 0);
    EXPECT_EQ(job_.duplex, 2);
    EXPECT_EQ(job_.pageWidth, 41);
    EXPECT_EQ(job_.pageHeight, 53);
    // Three bytes for each of the 41 pixels in a line.
    EXPECT_EQ(job_.bytesPerLine, 123);
    EXPECT_EQ(job_.paperWidth, 612);
    EXPECT_EQ(job_.paperHeight, 792);
}

TEST_F(LoadSettingsTest, SettingsFileErrorsComeFirst) {
    StderrCapture err;
    EXPECT_EQ(LoadSettings(&job_), 1);
    EXPECT_EQ(err.Stop(), "Error: " + rcPath_ + " :cannot open file !!\n");
    // Without a printer name in front of the options the file opens but is refused with 5.
    WriteFile(rcPath_, "PageSize=A4\n");
    StderrCapture again;
    EXPECT_EQ(LoadSettings(&job_), 5);
    EXPECT_EQ(again.Stop(), "Error: invalid printer name at rc-file !!\n");
}

TEST_F(LoadSettingsTest, PaperInformationErrorsComeBeforeTheDimensionFiles) {
    WriteFile(rcPath_, qvtest::SettingsFile("QV5100", "PageSize=A5\n"));
    StderrCapture err;
    EXPECT_EQ(LoadSettings(&job_), 7);
    // The dimension files lack A5 too and would give the same text, so finding it just once shows
    // that loading stopped at the paper information file.
    EXPECT_EQ(err.Stop(), "Error: A5: paper info not found in paperinf !!\n");
    // The line length is derived from the page width, so it stays 0 when no width was found.
    EXPECT_EQ(job_.bytesPerLine, 0);
}

}  // namespace
