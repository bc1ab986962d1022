/*
 * Runs the configuration command in a child process and compares its exit status, both output
 * streams, the settings file's bytes and the folder listing with what is expected. CommandTest
 * writes a base function list and base settings before a test body starts, and the table-driven
 * suites derived from it supply arguments and expected results. Two expectations run through the
 * tests: a refused run leaves the settings as they were with no extra file beside them, and an
 * accepted one rewrites the whole file. Tests that need another model name, or other starting
 * files, build a ModelSandbox of their own. The empty argument vector is the one case that calls
 * RunConfigCommand directly.
 */
#include "printconf/config_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/printconf/command_runner.h"
#include "tests/support/files.h"
#include "tests/support/settings_file.h"

namespace {

namespace fs = std::filesystem;

using qvtest::FileMode;
using qvtest::ListFolder;
using qvtest::ProgramResult;
using qvtest::ReadFile;
using qvtest::RunOptions;
using qvtest::WriteFile;

using Changes = qvtest::SettingChanges;

// The settings file as the command writes it: section line, then every key in table order. Every
// test starts from two copies and brightness 3, values a rewrite could not invent.
std::string SettingsText(const std::string& section, Changes changes = {}) {
    // try_emplace adds a key only when the caller has not set it: a change of Copies to 5 stays 5,
    // while Brightness still becomes 3. The map is taken by value, so the caller's changes are not
    // altered.
    changes.try_emplace("Copies", "2");
    changes.try_emplace("Brightness", "3");
    return qvtest::SettingsText(section, changes);
}

// The gaps in this list matter as much as its entries. Thin and A3 are left out so that asking for
// them gives status 11, and Contrast has no line, so "-cont 1" is out of range while "-cont 0" is
// accepted. Adding any of these would break the refusal tests.
constexpr const char* kBaseFunctionList =
    "# test model\n"
    "[SelectionItem]\n"
    "MediaType={Plain,Glossy}\n"
    "PageSize={A4,Letter,Postcard}\n"
    "InputSlot={AutoSelect,Tray1}\n"
    "QVResolution={Draft,Normal,Fine}\n"
    "Collate={OFF,ON}\n"
    "QVDuplex={None,DuplexNoTumble}\n"
    "Copies={\"1~999\"}\n"
    "Brightness={\"-20~20\"}\n"
    "Saturation={\"0~10\"}\n";

// GoogleTest builds a new fixture object for each test, so each gets its own model name and
// folder, and nothing written by one test is seen by the next.
class CommandTest : public testing::Test {
  protected:
    CommandTest() : box_(UniqueModelName()) {}
    void SetUp() override {
        box_.WriteFunctionList(kBaseFunctionList);
        box_.WriteSettings(BaseSettings());
    }
    std::string BaseSettings() const { return SettingsText(box_.model()); }
    // The order counts, because vectors compare element by element: "func" sorts before "rc", as
    // in the folder listing.
    std::vector<std::string> ModelFiles() const {
        return {"qv" + box_.model() + "func", "qv" + box_.model() + "rc"};
    }
    // The installed settings are byte-identical and nothing else was left in the folder.
    void ExpectInstalledUntouched() const {
        EXPECT_EQ(ReadFile(box_.SettingsPath()), BaseSettings());
        // Comparing the whole listing also catches a leftover ".old" backup or a half-written
        // temporary file.
        EXPECT_EQ(ListFolder(box_.InfFolder()), ModelFiles());
    }

    ModelSandbox box_;
};

// ---- refusals of option pairs ----

struct Refusal {
    // Becomes part of the GoogleTest test name, so it must be unique within its table and hold
    // only letters, digits and underscores.
    const char* name;
    std::vector<std::string> args;
    // In this table 2 stands for an option, value or argument count the command does not know, 11
    // for a known value the function list does not enable, and 12 for a number outside its range.
    int status;
    const char* message;
};

// GoogleTest finds this overload through the argument's namespace and uses it to show the
// parameter in its output. Without it the struct would be printed as raw bytes.
void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class RefusalTest : public CommandTest, public testing::WithParamInterface<Refusal> {};

// The message is compared in full, so a change of wording, spacing or the final newline in the
// command fails here.
TEST_P(RefusalTest, ReportsAndLeavesSettingsUntouched) {
    const Refusal& c = GetParam();
    const ProgramResult r = box_.Run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    ExpectInstalledUntouched();
}

// "Thin" is known but not enabled and gives 11, while "thin" is no value at all and gives 2. In
// LaterPairRefused two good pairs come before the bad one, and the settings must still be
// unchanged, so all pairs have to be tested before anything is written. SameOptionTwiceBothTested
// refuses Thin although the later Glossy would have replaced it. An odd number of arguments is
// refused without naming a pair, even when the first pair is good.
const Refusal kRefusals[] = {
    {"ProhibitedItem", {"-md", "Thin"}, 11, "Error: -md Thin :prohibited item is selected !!\n"},
    {"ProhibitedPageSize", {"-pt", "A3"}, 11, "Error: -pt A3 :prohibited item is selected !!\n"},
    {"ValueInWrongCase", {"-md", "thin"}, 2, "Error: -md thin :invalid option !!\n"},
    {"DisplayNameIsNoValue", {"-duplex", "Off"}, 2, "Error: -duplex Off :invalid option !!\n"},
    {"OptionInWrongCase", {"-MD", "Plain"}, 2, "Error: -MD Plain :invalid option !!\n"},
    {"UnknownOption", {"-foo", "bar"}, 2, "Error: -foo bar :invalid option !!\n"},
    {"LanguageHasNoOption", {"-lang", "us"}, 2, "Error: -lang us :invalid option !!\n"},
    {"RcfileInValuePosition", {"-md", "-rcfile"}, 2, "Error: -md -rcfile :invalid option !!\n"},
    {"SkipBlankValueInWrongCase", {"-sb", "on"}, 2, "Error: -sb on :invalid option !!\n"},
    {"CopiesBelowRange", {"-copies", "0"}, 12, "Error: -copies 0 :out of setting range !!\n"},
    {"CopiesAboveRange", {"-copies", "1000"}, 12, "Error: -copies 1000 :out of setting range !!\n"},
    {"CopiesWithoutDigits",
     {"-copies", "abc"},
     12,
     "Error: -copies abc :out of setting range !!\n"},
    {"BrightnessBelowRange", {"-brit", "-21"}, 12, "Error: -brit -21 :out of setting range !!\n"},
    {"NumericRowWithoutRange", {"-cont", "1"}, 12, "Error: -cont 1 :out of setting range !!\n"},
    {"OneArgument", {"-md"}, 2, "Error: invalid option !!\n"},
    {"RcfileAlone", {"-rcfile"}, 2, "Error: invalid option !!\n"},
    {"ThreeArguments", {"-md", "Glossy", "-copies"}, 2, "Error: invalid option !!\n"},
    {"LaterPairRefused",
     {"-md", "Glossy", "-copies", "5", "-pt", "A3"},
     11,
     "Error: -pt A3 :prohibited item is selected !!\n"},
    {"SameOptionTwiceBothTested",
     {"-md", "Thin", "-md", "Glossy"},
     11,
     "Error: -md Thin :prohibited item is selected !!\n"},
};

// The lambda names each case after its row; GoogleTest would otherwise number them, and a failure
// would have to be counted out in the table.
INSTANTIATE_TEST_SUITE_P(Pairs, RefusalTest, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& info) {
                             return std::string(info.param.name);
                         });

// ---- accepted pairs: the file is rewritten ----

struct Rewrite {
    const char* name;
    std::vector<std::string> args;
    // Holds only the keys that differ from the base settings. An empty map means the rewritten
    // file must equal the base text.
    Changes changes;
};

void PrintTo(const Rewrite& c, std::ostream* os) {
    *os << c.name;
}

class RewriteTest : public CommandTest, public testing::WithParamInterface<Rewrite> {};

// Compares the whole file, so a key that is lost, reordered or changed by accident fails as surely
// as a wrong new value.
TEST_P(RewriteTest, WritesEveryRowWithTheNewValues) {
    const Rewrite& c = GetParam();
    const ProgramResult r = box_.Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(ReadFile(box_.SettingsPath()), SettingsText(box_.model(), c.changes));
    EXPECT_EQ(ListFolder(box_.InfFolder()), ModelFiles());
    // The mask 07777 drops the file type and keeps the permission, set-id and sticky bits, so a
    // stray special bit would fail too.
    EXPECT_EQ(FileMode(box_.SettingsPath()) & 07777, 0644u);
}

// Range ends are inclusive, as 999 copies and brightness -20 show. "12abc" is stored as 12, since
// reading stops at the first character that is no digit. When an option is repeated the last value
// wins: copies 9 then 3 stores 3, and Glossy then Plain ends at the base value, hence the empty
// map. "-sb ON" succeeds although the base function list has no QVSkipBlank line.
const Rewrite kRewrites[] = {
    {"Copies", {"-copies", "5"}, {{"Copies", "5"}}},
    {"CopiesUpperBound", {"-copies", "999"}, {{"Copies", "999"}}},
    {"CopiesLeadingDigits", {"-copies", "12abc"}, {{"Copies", "12"}}},
    {"NegativeBrightness", {"-brit", "-20"}, {{"Brightness", "-20"}}},
    {"SameOptionTwiceLaterWins", {"-md", "Glossy", "-md", "Plain"}, {}},
    {"SameNumberTwiceLaterWins", {"-copies", "9", "-copies", "3"}, {{"Copies", "3"}}},
    {"DuplicateValueName", {"-pt", "Postcard"}, {{"PageSize", "Postcard"}}},
    {"SkipBlankAlwaysEnabled", {"-sb", "ON"}, {{"QVSkipBlank", "ON"}}},
    {"SeveralOptions",
     {"-md", "Glossy", "-inslot", "Tray1", "-reso", "Fine", "-collate", "ON", "-duplex",
      "DuplexNoTumble", "-satu", "10", "-brit", "0"},
     {{"MediaType", "Glossy"},
      {"InputSlot", "Tray1"},
      {"QVResolution", "Fine"},
      {"Collate", "ON"},
      {"QVDuplex", "DuplexNoTumble"},
      {"Saturation", "10"},
      {"Brightness", "0"}}},
    {"ValuesAlreadyStored", {"-md", "Plain", "-pt", "A4"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Pairs, RewriteTest, testing::ValuesIn(kRewrites),
                         [](const testing::TestParamInfo<Rewrite>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(CommandTest, RewriteNormalisesTheFile) {
    // Blanks inside the brackets and the text after them are dropped, giving "[SectionOne]", and
    // "Copies = 7" is read despite its blanks. Of the two MediaType lines the later one wins. Its
    // value Thin is kept although the function list does not enable it: the list limits what may
    // be asked for on the command line, not what the file already holds.
    box_.WriteSettings(
        "# defaults\n"
        "\n"
        "[ Section One ]trailing\n"
        "Copies = 7\n"
        "Foo=Bar\n"
        "no equals sign\n"
        "MediaType=Glossy\n"
        "MediaType=Thin\n");
    // This pair only serves to trigger a rewrite. Contrast has no range in the function list, so 0
    // is the one value it accepts, and that is also its initial value.
    const ProgramResult r = box_.Run({"-cont", "0"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Rows the file did not name keep their initial values; comments and unknown keys go.
    EXPECT_EQ(ReadFile(box_.SettingsPath()),
              "[SectionOne]\nMediaType=Thin\nPageSize=A3\nInputSlot=AutoSelect\n"
              "QVResolution=Normal\nCopies=7\nCollate=OFF\nQVReverse=OFF\nQVMonoColor=Auto\n"
              "QVColorMatching=Auto\nQVGray=OFF\nQVEnhanceBlkPrt=OFF\nTonerSaveMode=OFF\n"
              "QVImproveOutput=OFF\nBrightness=0\nContrast=0\nRedKey=0\nGreenKey=0\n"
              "BlueKey=0\nSaturation=0\nQVDuplex=None\nQVSkipBlank=OFF\nLanguage=us\n");
}

// With no option to change, the command still reads the named file and writes it back in full.
// Copies=4 and MediaType=Glossy come from the file, the other rows from their initial values, so
// PageSize is A3 although the function list does not offer it.
TEST_F(CommandTest, RcfileAloneRewritesThatFile) {
    const std::string other = box_.temp().File("other.rc");
    WriteFile(other, "#x\n[Other]\nCopies=4\nMediaType=Glossy\n");
    const ProgramResult r = box_.Run({"-rcfile", other});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(other),
              "[Other]\nMediaType=Glossy\nPageSize=A3\nInputSlot=AutoSelect\n"
              "QVResolution=Normal\nCopies=4\nCollate=OFF\nQVReverse=OFF\nQVMonoColor=Auto\n"
              "QVColorMatching=Auto\nQVGray=OFF\nQVEnhanceBlkPrt=OFF\nTonerSaveMode=OFF\n"
              "QVImproveOutput=OFF\nBrightness=0\nContrast=0\nRedKey=0\nGreenKey=0\n"
              "BlueKey=0\nSaturation=0\nQVDuplex=None\nQVSkipBlank=OFF\nLanguage=us\n");
    EXPECT_EQ(FileMode(other) & 07777, 0644u);
    ExpectInstalledUntouched();
    // Only the file and the command's link may be left, so a backup made during the rewrite must
    // be gone by the end.
    EXPECT_EQ(ListFolder(box_.temp().path()),
              (std::vector<std::string>{"other.rc", "qvprintconf_" + box_.model()}));
}

TEST_F(CommandTest, LaterRcfilePairWinsAndBothAreSkipped) {
    const std::string first = box_.temp().File("first.rc");
    const std::string second = box_.temp().File("second.rc");
    WriteFile(first, SettingsText("First"));
    WriteFile(second, SettingsText("Second", {{"MediaType", "Glossy"}}));
    // The option stands between the two file pairs, yet it must act on the second file: Copies
    // goes from 2 to 7 there and its Glossy stays. The first file keeps its bytes, which shows
    // that it is not rewritten on the way.
    const ProgramResult r = box_.Run({"-rcfile", first, "-copies", "7", "-rcfile", second});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(first), SettingsText("First"));
    EXPECT_EQ(ReadFile(second), SettingsText("Second", {{"MediaType", "Glossy"}, {"Copies", "7"}}));
    ExpectInstalledUntouched();
    EXPECT_EQ(ListFolder(box_.temp().path()),
              (std::vector<std::string>{"first.rc", "qvprintconf_" + box_.model(), "second.rc"}));
}

TEST_F(CommandTest, RcfilePairIsReadBeforeAnOddCountIsRefused) {
    // Three arguments would normally end with status 2. Status 1 and the file's name in the
    // message show that the settings file is opened before the count is judged.
    const ProgramResult r = box_.Run({"-rcfile", box_.temp().File("absent.rc"), "-md"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: " + box_.temp().File("absent.rc") + " :cannot open file !!\n");
    ExpectInstalledUntouched();
}

// ---- permission bits ----

struct ModeCase {
    mode_t umask;
    // Permission bits given to the settings file before the run.
    mode_t before;
};

// The modes are easier to read in octal. std::dec is put back because the stream goes on being
// used after this call.
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << "umask " << std::oct << c.umask << " mode " << c.before << std::dec;
}

class ModeTest : public CommandTest, public testing::WithParamInterface<ModeCase> {};

// The result must be 0644 whatever the old mode and the umask were. Under umask 0777 a newly
// created file would have no permission bits at all, so the mode cannot be left to file creation
// alone.
TEST_P(ModeTest, NewFileIsReadableByAllWritableByOwner) {
    ASSERT_EQ(::chmod(box_.SettingsPath().c_str(), GetParam().before), 0);
    RunOptions options;
    options.umask = GetParam().umask;
    const ProgramResult r = box_.Run({"-copies", "5"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FileMode(box_.SettingsPath()) & 07777, 0644u);
    EXPECT_EQ(ReadFile(box_.SettingsPath()), SettingsText(box_.model(), {{"Copies", "5"}}));
}

INSTANTIATE_TEST_SUITE_P(Umask, ModeTest,
                         testing::Values(ModeCase{0, 0644}, ModeCase{077, 0644}, ModeCase{0, 0666},
                                         ModeCase{077, 0600}, ModeCase{0777, 0644}));

// ---- a write that fails like on a full disk ----

// The parameter is the file size limit; a negative one counts back from the new file's size.
class FullDiskTest : public CommandTest, public testing::WithParamInterface<int> {};

TEST_P(FullDiskTest, OldSettingsSurviveAndStatusIsOne) {
    // Converted to int so that a negative parameter can be added: were the text 400 bytes long, -1
    // would give a limit of 399.
    const auto newSize = static_cast<int>(SettingsText(box_.model(), {{"Copies", "5"}}).size());
    RunOptions options;
    options.fileSizeLimit = static_cast<rlim_t>(GetParam() < 0 ? newSize + GetParam() : GetParam());
    const ProgramResult r = box_.Run({"-copies", "5"}, options);
    EXPECT_EQ(r.status, 1);
    // The message names the settings path itself, not any temporary file the command may have been
    // writing.
    EXPECT_EQ(r.err, "Error: " + box_.SettingsPath() + " :cannot open file !!\n");
    EXPECT_EQ(r.out, "");
    ExpectInstalledUntouched();
    EXPECT_EQ(FileMode(box_.SettingsPath()) & 07777, 0644u);
}

// 0: nothing can be written; -1: only the last byte is refused.
INSTANTIATE_TEST_SUITE_P(Limits, FullDiskTest, testing::Values(0, 64, -1));

TEST_F(CommandTest, FileSizeLimitLargeEnoughWrites) {
    RunOptions options;
    // The limit equals the new file's size exactly. Together with the -1 case of FullDiskTest this
    // pins the boundary to a single byte.
    options.fileSizeLimit = SettingsText(box_.model(), {{"Copies", "5"}}).size();
    const ProgramResult r = box_.Run({"-copies", "5"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(box_.SettingsPath()), SettingsText(box_.model(), {{"Copies", "5"}}));
}

TEST_F(CommandTest, BackupThatCannotBeMadeLeavesSettings) {
    // rename(2) cannot put a file over a folder that is not empty.
    const std::string backup = box_.SettingsPath() + ".old";
    fs::create_directory(backup);
    WriteFile(backup + "/keep", "x");
    const ProgramResult r = box_.Run({"-copies", "5"});
    EXPECT_EQ(r.status, 1);
    // The message names the backup path, because that is the step that failed, and not the
    // settings file.
    EXPECT_EQ(r.err, "Error: " + backup + " :cannot open file !!\n");
    // The two contents are compared directly because ExpectInstalledUntouched would fail here: the
    // backup folder is one more entry in the listing.
    EXPECT_EQ(ReadFile(box_.SettingsPath()), BaseSettings());
    EXPECT_EQ(ReadFile(backup + "/keep"), "x");
}

// A folder can be renamed like a file, so without a check it could be moved aside as the backup.
// The file inside must still be there, and the listing must show no "settings.d.old".
TEST_F(CommandTest, FolderAsSettingsFileIsNotReplaced) {
    const std::string folder = box_.temp().File("settings.d");
    fs::create_directory(folder);
    WriteFile(folder + "/keep", "x");
    const ProgramResult r = box_.Run({"-rcfile", folder, "-copies", "5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: " + folder + " :cannot open file !!\n");
    EXPECT_EQ(ListFolder(folder), std::vector<std::string>{"keep"});
    EXPECT_EQ(ListFolder(box_.temp().path()),
              (std::vector<std::string>{"qvprintconf_" + box_.model(), "settings.d"}));
}

// ---- failures before the settings are read ----

TEST_F(CommandTest, MalformedSettingsEndWithFive) {
    // The section line is present and correct but comes after a key, and that order alone gives
    // status 5. A file with comments and no section line at all is accepted, as a later test
    // shows.
    const std::string malformed = "MediaType=Glossy\n[" + box_.model() + "]\n";
    box_.WriteSettings(malformed);
    // No arguments asks for the usage text and a pair asks for a rewrite. Both need the settings,
    // so both must fail alike; the loops in the tests below use the same two cases.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"-copies", "5"}}) {
        const ProgramResult r = box_.Run(args);
        EXPECT_EQ(r.status, 5);
        EXPECT_EQ(r.err, "Error: invalid printer name at rc-file !!\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFile(box_.SettingsPath()), malformed);
        EXPECT_EQ(ListFolder(box_.InfFolder()), ModelFiles());
    }
}

TEST_F(CommandTest, MissingSettingsEndWithOneAndNoUsage) {
    fs::remove(box_.SettingsPath());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"-copies", "5"}}) {
        const ProgramResult r = box_.Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: " + box_.SettingsPath() + " :cannot open file !!\n");
        EXPECT_EQ(r.out, "");
        // Only the function list may be there: the command must not create settings out of its
        // initial values.
        EXPECT_EQ(ListFolder(box_.InfFolder()),
                  std::vector<std::string>{"qv" + box_.model() + "func"});
    }
}

// The lone "-md" would give status 2 if the arguments were judged first. Status 1 shows that the
// function list is opened before the argument count is tested.
TEST_F(CommandTest, MissingFunctionListEndsWithOneAndNoUsage) {
    fs::remove(box_.FunctionListPath());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"-copies", "5"},
          std::vector<std::string>{"-md"}}) {
        const ProgramResult r = box_.Run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "Error: " + box_.FunctionListPath() + " :cannot open file !!\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFile(box_.SettingsPath()), BaseSettings());
        EXPECT_EQ(ListFolder(box_.InfFolder()),
                  std::vector<std::string>{"qv" + box_.model() + "rc"});
    }
}

// For a sandbox model "m1_1" the name is "qvprintconf_qvprintconf_m1_1", and the model must come
// out as "qvprintconf_m1_1", which has no folder. Taking the last marker instead would give
// "m1_1", whose files exist, and the run would succeed.
TEST_F(CommandTest, ModelIsTakenAfterTheFirstMarker) {
    const std::string argv0 = box_.temp().File("qvprintconf_qvprintconf_" + box_.model());
    const ProgramResult r = box_.RunAs(argv0, {});
    const std::string model = "qvprintconf_" + box_.model();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: " + PrintersRoot() + "/" + model + "/inf/qv" + model +
                         "func :cannot open file !!\n");
    EXPECT_EQ(r.out, "");
}

// The parameter is put in front of a valid model name, so the name after the marker reads for
// example "x/../m1_1".
class UnsafeModelTest : public testing::TestWithParam<const char*> {};

// A model name that could lead out of its folder is refused before any file is opened.
TEST_P(UnsafeModelTest, IsRefusedBeforeAnyFileIsTouched) {
    const ModelSandbox box(UniqueModelName());
    // Both files are put in place so that the refusal can only come from the name and not from
    // something that cannot be opened.
    box.WriteFunctionList(kBaseFunctionList);
    box.WriteSettings(SettingsText(box.model()));
    const std::string model = std::string(GetParam()) + box.model();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"-copies", "5"}}) {
        const ProgramResult r = box.RunAs(box.temp().File("qvprintconf_" + model), args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Error: model name must not contain \"/\" or \"..\": " + model + "\n");
    }
    EXPECT_EQ(ReadFile(box.SettingsPath()), SettingsText(box.model()));
    EXPECT_EQ(ListFolder(box.InfFolder()),
              (std::vector<std::string>{"qv" + box.model() + "func", "qv" + box.model() + "rc"}));
}

// "./" holds only the slash and ".." only the two dots, so each half of the rule is tested alone;
// the other two names break both.
INSTANTIATE_TEST_SUITE_P(Names, UnsafeModelTest, testing::Values("../", "./", "x/../", ".."));

class NoPrinterTest : public testing::TestWithParam<const char*> {};

TEST_P(NoPrinterTest, NameWithoutMarkerOpensNothing) {
    // No function list or settings exist: the name is refused before any file is opened.
    const ModelSandbox box(UniqueModelName());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"-md", "Plain"}}) {
        const ProgramResult r = box.RunAs(box.temp().File(GetParam()), args);
        EXPECT_EQ(r.status, 1);
        // Unlike the other failures, this message goes to standard output and standard error stays
        // empty.
        EXPECT_EQ(r.out, "No printer!\n");
        EXPECT_EQ(r.err, "");
    }
    // The sandbox creates this folder empty, so the command must not have put anything in it.
    EXPECT_EQ(ListFolder(box.InfFolder()), std::vector<std::string>{});
}

// The marker is exactly "qvprintconf_": these names lack the underscore, have a hyphen in its
// place, use capitals or lack the leading "qv".
INSTANTIATE_TEST_SUITE_P(Names, NoPrinterTest,
                         testing::Values("qvprintconf", "qvprintconf-pw5100", "QVPRINTCONF_pw5100",
                                         "qvprintconfpw5100", "printconf_pw5100"));

// RunAs puts a name in argv[0] in all cases, so an empty vector has to be passed by a direct call.
// The function then writes to this process's own streams, which is why they are captured. The null
// entry must not be read as a name, and the result is 2, not the 1 given for a name without the
// marker.
TEST(EmptyArgumentVectorTest, IsAnInvalidOption) {
    char* argv[] = {nullptr};
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_EQ(RunConfigCommand(0, argv, PrintersRoot().c_str()), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: invalid option !!\n");
}

// ---- limits of names and paths ----

std::string ModelNameOfLength(std::size_t length) {
    std::string model = UniqueModelName();
    // Pads with "x", but would cut a longer name, so the length must leave room for the process id
    // and counter that make it unique. "m1234567_12" takes 11 characters, well below the shortest
    // length used here.
    model.resize(length, 'x');
    return model;
}

class ModelLengthTest : public testing::TestWithParam<std::size_t> {};

TEST_P(ModelLengthTest, LongerThan31IsRefusedBeforeAnyWrite) {
    const ModelSandbox box(ModelNameOfLength(GetParam()));
    box.WriteFunctionList(kBaseFunctionList);
    // The section is "Long" whatever the model is called, so the length under test is that of the
    // name in argv[0] and not of the section.
    box.WriteSettings(SettingsText("Long"));
    const ProgramResult r = box.Run({"-copies", "5"});
    const std::vector<std::string> files = {"qv" + box.model() + "func", "qv" + box.model() + "rc"};
    if (GetParam() <= 31) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(box.SettingsPath()), SettingsText("Long", {{"Copies", "5"}}));
    } else {
        // For names that are too long neither the status nor the wording is fixed. The message
        // must only start with "Error: " and be a single line, so its first newline has to be its
        // last character.
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFile(box.SettingsPath()), SettingsText("Long"));
    }
    EXPECT_EQ(ListFolder(box.InfFolder()), files);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ModelLengthTest, testing::Values(31, 32, 60));

// A path of exactly `length` characters below `base`, its folders created.
std::string MakeLongPath(const std::string& base, std::size_t length) {
    std::string path = base;
    // Each turn adds 200 characters, a slash and a 199-character folder name, and the loop ends
    // with 2 to 201 still to fill, which leaves 1 to 200 for the file name. From a base of 20 to a
    // length of 1020 that makes four folders and a name of 199 characters. The length must exceed
    // the base by at least 2, since the subtraction is unsigned.
    while (length - path.size() > 201) {
        path += "/" + std::string(199, 'd');
        fs::create_directory(path);
    }
    path += "/" + std::string(length - path.size() - 1, 'f');
    return path;
}

class PathLengthTest : public CommandTest, public testing::WithParamInterface<std::size_t> {};

// The settings path and its ".old" backup must both fit in 1024 characters.
TEST_P(PathLengthTest, SettingsPathsOver1024AreRefusedBeforeAnyWrite) {
    const std::string path = MakeLongPath(box_.temp().path(), GetParam());
    // Stops the test if the path came out at another length, as the cases below differ by single
    // characters.
    ASSERT_EQ(path.size(), GetParam());
    WriteFile(path, SettingsText("Long"));
    const ProgramResult r = box_.Run({"-rcfile", path, "-copies", "5"});
    const std::string parent = path.substr(0, path.rfind('/'));
    // The 4 is the length of ".old". A path of 1020 gives a backup path of exactly 1024 and
    // passes; 1021 fits by itself but its backup would need 1025, so it must be refused.
    if (GetParam() + 4 <= 1024) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(path), SettingsText("Long", {{"Copies", "5"}}));
    } else {
        EXPECT_NE(r.status, 0);
        EXPECT_EQ(r.err.rfind("Error: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_EQ(ReadFile(path), SettingsText("Long"));
    }
    // The long file must be alone in its folder after success and refusal alike, with no backup or
    // partial file next to it.
    EXPECT_EQ(ListFolder(parent), std::vector<std::string>{path.substr(parent.size() + 1)});
    ExpectInstalledUntouched();
}

INSTANTIATE_TEST_SUITE_P(Lengths, PathLengthTest, testing::Values(1020, 1021, 1024, 1025));

// ---- the function list decides what is accepted ----

struct Acceptance {
    const char* name;
    const char* functionList;
    std::vector<std::string> args;
    int status;
};

void PrintTo(const Acceptance& c, std::ostream* os) {
    *os << c.name;
}

class AcceptanceTest : public CommandTest, public testing::WithParamInterface<Acceptance> {};

TEST_P(AcceptanceTest, StatusFollowsTheFunctionList) {
    const Acceptance& c = GetParam();
    // Replaces the list that SetUp wrote; the base settings stay in place.
    box_.WriteFunctionList(c.functionList);
    const ProgramResult r = box_.Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // After success the file has been rewritten, and its contents are the subject of RewriteTest,
    // so only refusals are checked further.
    if (c.status != 0) {
        ExpectInstalledUntouched();
    }
}

// The section name is case-sensitive, though blanks in it are ignored. In an unclosed list the
// last entry is lost, so "{Plain,Thin" refuses Thin and "{Thin,Plain" accepts it. A reversed range
// is put in order, and one without quotes is not read, leaving 0 as the only accepted value.
// Wrapped to 16 bits, 40000 would become -25536 and 30000 would be refused; held at 32767, it lets
// 30000 through and stops 40000. Cut to 32 bits, 4294967297 would become 1 and 2 would be refused.
const Acceptance kAcceptance[] = {
    {"EnabledItem", "[SelectionItem]\nMediaType={Thin}\n", {"-md", "Thin"}, 0},
    {"SectionInOtherCase", "[selectionitem]\nMediaType={Thin}\n", {"-md", "Thin"}, 11},
    {"SectionWithBlanks", "[ SelectionItem ]\nMediaType={Thin}\n", {"-md", "Thin"}, 0},
    {"LineBeforeSection", "MediaType={Thin}\n[SelectionItem]\n", {"-md", "Thin"}, 11},
    {"LineInOtherSection", "[SelectionItem]\n[Options]\nMediaType={Thin}\n", {"-md", "Thin"}, 11},
    {"UnclosedListLastEntry", "[SelectionItem]\nMediaType={Plain,Thin\n", {"-md", "Thin"}, 11},
    {"UnclosedListEarlierEntry", "[SelectionItem]\nMediaType={Thin,Plain\n", {"-md", "Thin"}, 0},
    {"EmptyList", "[SelectionItem]\nMediaType={}\n", {"-md", "Plain"}, 11},
    {"RangeReversed", "[SelectionItem]\nCopies={\"999~1\"}\n", {"-copies", "999"}, 0},
    {"RangeReversedAbove", "[SelectionItem]\nCopies={\"999~1\"}\n", {"-copies", "1000"}, 12},
    {"RangeWithoutQuotesKeepsZero", "[SelectionItem]\nCopies={1~999}\n", {"-copies", "1"}, 12},
    {"RangeWithoutQuotesAcceptsZero", "[SelectionItem]\nCopies={1~999}\n", {"-copies", "0"}, 0},
    {"RangeEmptyLowerBound", "[SelectionItem]\nCopies={\"~5\"}\n", {"-copies", "5"}, 0},
    // A range wider than the 16-bit row is held at its limit, not wrapped.
    {"WideRange", "[SelectionItem]\nCopies={\"1~40000\"}\n", {"-copies", "30000"}, 0},
    {"WideRangeBeyondTheRow", "[SelectionItem]\nCopies={\"1~40000\"}\n", {"-copies", "40000"}, 12},
    {"RangeBeyond32Bits", "[SelectionItem]\nCopies={\"1~4294967297\"}\n", {"-copies", "2"}, 0},
    {"SkipBlankLineChangesNothing", "[SelectionItem]\nQVSkipBlank={OFF}\n", {"-sb", "ON"}, 0},
};

INSTANTIATE_TEST_SUITE_P(Lists, AcceptanceTest, testing::ValuesIn(kAcceptance),
                         [](const testing::TestParamInfo<Acceptance>& info) {
                             return std::string(info.param.name);
                         });

// ---- usage text ----

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, because that would match at
    // each position and the loop would not end.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

TEST(UsageTest, SampleModelMatchesTheExpectedTextByteForByte) {
    // The model name is fixed here because the expected text has placeholders only for the
    // printers root and the command path.
    const ModelSandbox box("pw5100");
    // Every item is listed, also those the function list leaves disabled.
    box.WriteFunctionList("[SelectionItem]\nMediaType={Plain}\n");
    box.WriteSettings(SettingsText("pw5100"));
    const ProgramResult r = box.Run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::string expected = ReadFile(QV_TEST_SOURCE_DIR "/usage_expected.txt");
    expected = ReplaceAll(expected, "@ROOT@", PrintersRoot());
    expected = ReplaceAll(expected, "@COMMAND@", box.CommandPath());
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(ReadFile(box.SettingsPath()), SettingsText("pw5100"));
    EXPECT_EQ(ListFolder(box.InfFolder()),
              (std::vector<std::string>{"qvpw5100func", "qvpw5100rc"}));
}

TEST(UsageTest, HeadUsesTheSectionNameAndTheNameAsInvoked) {
    const ModelSandbox box(UniqueModelName());
    // An empty function list is enough for the usage text, but the file has to exist, since a
    // missing one ends with status 1.
    box.WriteFunctionList("");
    box.WriteSettings("[Other]\n");
    // The name is passed without a folder, so the usage line must repeat it as given and not show
    // the path of the program that was started.
    const ProgramResult r = box.RunAs("qvprintconf_" + box.model(), {});
    EXPECT_EQ(r.status, 0);
    // The paths and the title use "Other" from the section line, although the files that were read
    // lie in the folder of the sandbox's model.
    const std::string head = "function list : " + PrintersRoot() + "/Other/inf/qvOtherfunc\n" +
                             "resource file : " + PrintersRoot() + "/Other/inf/qvOtherrc\n" + "\n" +
                             "Usage on Other:\n" + "qvprintconf_" + box.model() +
                             " <[option command] [setting]>...\n" + " -md    : MediaType\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
}

TEST(UsageTest, SettingsWithoutSectionLineKeepTheModelName) {
    const ModelSandbox box(UniqueModelName());
    box.WriteFunctionList("");
    box.WriteSettings("# nothing\n");
    const ProgramResult r = box.Run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nUsage on " + box.model() + ":\n"), std::string::npos) << r.out;
    // A rewrite writes the model name as the section.
    const ProgramResult w = box.Run({"-copies", "0"});
    // 0 copies is accepted because the empty function list gives Copies no range, which leaves 0
    // as the only allowed value.
    EXPECT_EQ(w.status, 0) << w.err;
    // The 3 extra characters are the two brackets and the newline, so only the section line is
    // compared.
    EXPECT_EQ(ReadFile(box.SettingsPath()).substr(0, box.model().size() + 3),
              "[" + box.model() + "]\n");
}

}  // namespace
