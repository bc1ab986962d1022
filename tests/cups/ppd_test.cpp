// The generated PPD: cupstestppd accepts it, and it offers exactly what the model's data says.

#include <cups/ppd.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "spool_common/model_data.h"
#include "spool_common/setting_names.h"
#include "tests/cups/cups_support.h"
#include "tests/support/files.h"

namespace cupstest {
namespace {

// Lets PpdPtr close the PPD when a test ends, also when an ASSERT leaves it early. unique_ptr
// doesn't call its deleter for null, so a PPD that could not be opened needs no check here.
struct PpdCloser {
    void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
using PpdPtr = std::unique_ptr<ppd_file_t, PpdCloser>;

std::string Attr(ppd_file_t* ppd, const char* name) {
    ppd_attr_t* attr = ppdFindAttr(ppd, name, nullptr);
    return attr != nullptr && attr->value != nullptr ? attr->value : "<none>";
}

// cupstestppd with an alternate root that holds the filter where CUPS looks for it.
void ExpectCupstestppdPasses(const std::string& ppd) {
    const std::string cupstestppd = RequiredProgram("cupstestppd");
    // ASSERT leaves only this helper: the calling test goes on, though it is marked as failed.
    ASSERT_FALSE(cupstestppd.empty());
    TempDir root;
    const std::string filters = root.path() + kSystemServerBin + "/filter";
    std::filesystem::create_directories(filters);
    // Both filters are copied under their own file names, because cupstestppd looks up the
    // programs that the PPD's filter lines name.
    for (const std::string& filter : {kCupsFilter, kPdfFilter}) {
        std::filesystem::copy_file(
            filter, filters + "/" + std::filesystem::path(filter).filename().string());
    }
    // -R puts the temporary root before the paths cupstestppd checks, so the result doesn't depend
    // on what is installed on the machine.
    qvtest::ProgramResult r = qvtest::RunProgram({cupstestppd, "-R", root.path(), ppd});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(": PASS"), std::string::npos) << r.out;
    // Checked besides PASS, so that a single failed item in the report fails the test too.
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
}

// Holds one printers root and what is read from it. SetUp only makes the root; a test calls
// Generate itself, which leaves it time to change the stored settings first. path_ and data_ are
// empty until then. The PPD and data_ come from the same root_, so the tests can hold one against
// the other.
class Ppd : public testing::Test {
  protected:
    void SetUp() override { root_ = MakePrintersRoot(dir_.path()); }
    // Generates the PPD and reads it and the model back.
    PpdPtr Generate() {
        std::string problem;
        path_ = MakePpd(root_, dir_.File("pw5100.ppd"), &problem);
        // Only an EXPECT, as a function that returns a value can't use ASSERT. Generate goes on
        // after a failure, and each test must therefore check the returned pointer before using
        // it.
        EXPECT_FALSE(path_.empty()) << problem;
        std::string error;
        // 0 means that the model data was loaded; otherwise error has the reason.
        EXPECT_EQ(qvspool::LoadModelData(root_, kModel, data_, error), 0) << error;
        return PpdPtr(ppdOpenFile(path_.c_str()));
    }
    TempDir dir_;
    std::string root_;
    std::string path_;
    qvspool::ModelData data_;
};

TEST_F(Ppd, CupstestppdPassesTheGeneratedAndTheInstalledPpd) {
    // The opened PPD is closed again at the end of this statement. It proves that libcups can read
    // the file; the check below needs only path_.
    ASSERT_TRUE(Generate());
    ExpectCupstestppdPasses(path_);
    ExpectCupstestppdPasses(QV_INSTALL_PPD);
}

TEST_F(Ppd, NamesTheModelAndTheFilter) {
    PpdPtr ppd = Generate();
    ASSERT_TRUE(ppd);
    EXPECT_EQ(Attr(ppd.get(), "Manufacturer"), "Quorvel");
    EXPECT_EQ(Attr(ppd.get(), "ModelName"), "Quorvel PW5100");
    EXPECT_EQ(Attr(ppd.get(), "NickName"), "Quorvel PW5100");
    EXPECT_EQ(Attr(ppd.get(), "1284DeviceID"), "MFG:Quorvel;MDL:PW5100;CMD:PJL,PWGRaster;");
    EXPECT_EQ(Attr(ppd.get(), "DefaultResolution"), "300dpi");
    std::vector<std::string> filters;
    // ppdFindNextAttr goes on from the place that ppdFindAttr stored in the PPD. A call to Attr
    // inside this loop would move that place.
    for (ppd_attr_t* attr = ppdFindAttr(ppd.get(), "cupsFilter2", nullptr); attr != nullptr;
         attr = ppdFindNextAttr(ppd.get(), "cupsFilter2", nullptr)) {
        filters.emplace_back(attr->value != nullptr ? attr->value : "");
    }
    // Each value is the source type, the type produced, a cost and the program. The vectors are
    // compared in order, so a third filter line or a swapped pair fails as well.
    EXPECT_EQ(filters,
              (std::vector<std::string>{
                  "application/vnd.cups-raster application/vnd.quorvel-pw 100 rastertoquorvel",
                  "application/vnd.cups-pdf application/vnd.quorvel-pw 150 pdftoquorvel"}));
    // The PPD carries the root it was generated from, here the temporary one.
    EXPECT_EQ(Attr(ppd.get(), "QVPrintersRoot"), root_);
    EXPECT_EQ(Attr(ppd.get(), "QVModel"), "pw5100");
}

// Every setting the function list enables is an option with exactly its enabled items, its
// stored value as default; numbers are custom options with the list's range.
TEST_F(Ppd, OffersExactlyTheModelsSettings) {
    PpdPtr ppd = Generate();
    ASSERT_TRUE(ppd);
    for (const qvspool::Setting& setting : data_.settings) {
        SCOPED_TRACE(setting.key);
        const std::string keyword(qvspool::PpdKeywordOf(setting.key));
        // Collate comes before the general checks, since its stored ON or OFF is shown as True or
        // False and would not match there.
        if (setting.key == "Collate") {
            // CUPS's own Boolean option, so that CUPS leaves collated copies to the driver.
            ppd_option_t* collate = ppdFindOption(ppd.get(), "Collate");
            ASSERT_NE(collate, nullptr);
            EXPECT_EQ(collate->ui, PPD_UI_BOOLEAN);
            EXPECT_EQ(std::string(collate->defchoice), setting.current == "ON" ? "True" : "False");
            EXPECT_NE(ppdFindChoice(collate, "True"), nullptr);
            EXPECT_NE(ppdFindChoice(collate, "False"), nullptr);
            continue;
        }
        // An empty keyword marks a setting that the PPD must not offer, not even under its own
        // key.
        if (keyword.empty()) {  // CUPS handles it
            EXPECT_EQ(ppdFindOption(ppd.get(), setting.key.c_str()), nullptr);
            continue;
        }
        ppd_option_t* option = ppdFindOption(ppd.get(), keyword.c_str());
        ASSERT_NE(option, nullptr) << keyword;
        // A number has no list of items to compare. Its default is the stored text, and the
        // smallest and largest custom value must equal the setting's own limits.
        if (setting.numeric) {
            EXPECT_EQ(std::string(option->defchoice), setting.current);
            ppd_coption_t* custom = ppdFindCustomOption(ppd.get(), keyword.c_str());
            ASSERT_NE(custom, nullptr);
            ppd_cparam_t* param = ppdFirstCustomParam(custom);
            ASSERT_NE(param, nullptr);
            EXPECT_EQ(param->type, PPD_CUSTOM_INT);
            EXPECT_EQ(param->minimum.custom_int, setting.minimum);
            EXPECT_EQ(param->maximum.custom_int, setting.maximum);
            continue;
        }
        std::vector<std::string> expected;
        for (const qvspool::SettingChoice& choice : setting.choices) {
            const std::string_view name = qvspool::PpdChoiceOf(setting.key, choice.valueName);
            // An item without a PPD name is left out of the expected list, so the PPD fails if it
            // offers that item.
            if (!name.empty()) {
                expected.emplace_back(name);
            }
        }
        std::vector<std::string> offered;
        for (int i = 0; i < option->num_choices; ++i) {
            offered.emplace_back(option->choices[i].choice);
        }
        if (setting.key == "PageSize") {
            // Only sizes with a raster size in the paper files can be printed.
            expected.clear();
            for (const qvspool::PaperSize& paper : data_.papers) {
                expected.push_back(paper.name);
            }
        }
        // Compares order as well as names: a missing, additional, repeated or moved choice fails.
        EXPECT_EQ(offered, expected);
        EXPECT_EQ(std::string(option->defchoice),
                  qvspool::PpdDefaultOf(setting.key, setting.current));
    }
    // These settings appear under their own keys, without a translated keyword. Only the number of
    // choices and the default are compared.
    for (const qvspool::Setting& other : data_.others) {
        ppd_option_t* option = ppdFindOption(ppd.get(), other.key.c_str());
        ASSERT_NE(option, nullptr) << other.key;
        EXPECT_EQ(option->num_choices, static_cast<int>(other.choices.size())) << other.key;
        EXPECT_EQ(std::string(option->defchoice), other.current) << other.key;
    }
    // The key for held jobs isn't checked in the loops above. Its custom value must be a passcode,
    // a type of its own in libcups, rather than a plain number or string.
    ppd_coption_t* hold = ppdFindCustomOption(ppd.get(), "QVHoldKey");
    ASSERT_NE(hold, nullptr);
    ASSERT_NE(ppdFirstCustomParam(hold), nullptr);
    EXPECT_EQ(ppdFirstCustomParam(hold)->type, PPD_CUSTOM_PASSCODE);
}

// CamelCase or QV-prefixed: a keyword, not a label.
bool RunTogether(const std::string& text) {
    // Starts at 1 because each step looks back one character; an empty text skips the loop.
    // "ColorModel" is caught at r followed by M, while the spaces in "Toner Save Mode" keep it
    // out.
    for (std::size_t i = 1; i < text.size(); ++i) {
        // The casts are needed because islower and isupper are undefined for negative char values,
        // which bytes outside ASCII can have.
        if (std::islower(static_cast<unsigned char>(text[i - 1])) &&
            std::isupper(static_cast<unsigned char>(text[i]))) {
            return true;
        }
    }
    // The loop misses a text such as "QVDUPLEX", where no capital follows a small letter, so the
    // prefix is tested by itself.
    return text.starts_with("QV");
}

// Print dialogs show labels, not keywords: no option is labelled with a run-together or
// capitalised keyword, and no value with the model's typo.
TEST_F(Ppd, OptionsAndValuesHaveLabels) {
    PpdPtr ppd = Generate();
    ASSERT_TRUE(ppd);
    int options = 0;
    // libcups keeps the place of this walk in the PPD's own option array. A ppdFindOption call
    // inside the loop would move it, so the lookups by keyword come after the loop.
    for (ppd_option_t* option = ppdFirstOption(ppd.get()); option != nullptr;
         option = ppdNextOption(ppd.get())) {
        ++options;
        const std::string text = option->text;
        SCOPED_TRACE(option->keyword);
        EXPECT_FALSE(RunTogether(text)) << text;
        for (int i = 0; i < option->num_choices; ++i) {
            const std::string choice = option->choices[i].text;
            // The stored values ON and OFF may stay as choice keywords, but a dialog must show a
            // label for them, such as "On".
            EXPECT_NE(choice, "OFF");
            EXPECT_NE(choice, "ON");
            EXPECT_EQ(choice.find("Shot-edged"), std::string::npos) << choice;
        }
    }
    // Without a lower limit the test would also pass for a PPD with no options, as the loop would
    // check nothing.
    EXPECT_GT(options, 10);
    EXPECT_EQ(std::string(ppdFindOption(ppd.get(), "TonerSaveMode")->text), "Toner Save Mode");
    EXPECT_EQ(std::string(ppdFindOption(ppd.get(), "RedKey")->text), "Red");
    EXPECT_EQ(Attr(ppd.get(), "cupsLanguages"), "<none>") << "English is the PPD's own language";
}

// The PPD shows the names table's labels, options and choices alike.
TEST_F(Ppd, LabelsComeFromTheNamesTable) {
    PpdPtr ppd = Generate();
    ASSERT_TRUE(ppd);
    for (const qvspool::Setting& setting : data_.settings) {
        const std::string keyword(qvspool::PpdKeywordOf(setting.key));
        ppd_option_t* option = ppdFindOption(ppd.get(), keyword.c_str());
        // Settings without an option are passed over here, as OffersExactlyTheModelsSettings
        // already decides which options must exist.
        if (keyword.empty() || option == nullptr) {
            continue;
        }
        EXPECT_EQ(std::string(option->text), qvspool::SettingLabelOf(setting.key)) << keyword;
    }
    // Fixed texts, in contrast to the loop above: that one compares the PPD with the table and
    // would not notice a wrong label in the table itself.
    const struct {
        const char* keyword;
        const char* choice;
        const char* text;
    } cases[] = {
        {"Duplex", "None", "Off"},
        {"Duplex", "DuplexTumble", "Short-Edge (Landscape)"},
        {"Duplex", "DuplexNoTumble", "Long-Edge (Portrait)"},
        {"ColorModel", "RGB", "Color"},
        {"ColorModel", "Gray", "Grayscale"},
        {"MediaType", "EnvThin", "Thin Envelopes"},
        {"MediaType", "PlainHagakiAddr", "Plain Hagaki (Address Side)"},
        {"TonerSaveMode", "ON", "On"},
        {"QVColorMatching", "Auto", "Automatic"},
        {"Collate", "True", "On"},
        {"QVHoldKey", "None", "Print at once"},
    };
    for (const auto& c : cases) {
        // If the option is missing, ppdFindChoice gets null and returns null, so the ASSERT below
        // covers a missing option and a missing choice alike.
        ppd_choice_t* choice = ppdFindChoice(ppdFindOption(ppd.get(), c.keyword), c.choice);
        ASSERT_NE(choice, nullptr) << c.keyword << " " << c.choice;
        EXPECT_STREQ(choice->text, c.text) << c.keyword << " " << c.choice;
    }
    EXPECT_STREQ(ppdFindOption(ppd.get(), "QVHoldKey")->text, "Private Printing");
    EXPECT_STREQ(ppdFindOption(ppd.get(), "Duplex")->text, "2-Sided Printing");
}

TEST_F(Ppd, PaperSizesComeFromThePaperFiles) {
    PpdPtr ppd = Generate();
    ASSERT_TRUE(ppd);
    // An empty list would let the loop pass without a single comparison.
    ASSERT_FALSE(data_.papers.empty());
    for (const qvspool::PaperSize& paper : data_.papers) {
        SCOPED_TRACE(paper.name);
        ppd_size_t* size = ppdPageSize(ppd.get(), paper.name.c_str());
        ASSERT_NE(size, nullptr);
        // All values are points. As in the PPD format, left, bottom, right and top are positions
        // measured from the lower left corner, so right and top are not margin widths: 18 pt
        // margins on a sheet 595 wide give left 18 and right 577. The comparison is exact, so the
        // PPD must not round differently from the model data.
        EXPECT_EQ(size->width, paper.widthPoints);
        EXPECT_EQ(size->length, paper.heightPoints);
        EXPECT_EQ(size->left, paper.left);
        EXPECT_EQ(size->bottom, paper.bottom);
        EXPECT_EQ(size->right, paper.right);
        EXPECT_EQ(size->top, paper.top);
    }
}

// The defaults are the stored settings when the PPD is made.
TEST_F(Ppd, DefaultsFollowTheStoredSettings) {
    const std::string rc = root_ + "/pw5100/inf/qvpw5100rc";
    // The lines are added after the file's present content, so for a key that is already there the
    // later line has to count. This must come before Generate, which reads the settings once.
    qvtest::WriteFile(rc, qvtest::ReadFile(rc) +
                              "MediaType=Thick\nPageSize=Letter\nQVMonoColor=Mono\n"
                              "QVResolution=Fine\nBrightness=5\nQVDuplex=DuplexNoTumble\n");
    PpdPtr ppd = Generate();
    ASSERT_TRUE(ppd);
    // Several settings change name or value on the way: QVMonoColor=Mono becomes ColorModel Gray,
    // QVResolution=Fine becomes cupsPrintQuality High and QVDuplex becomes Duplex. PageSize sets
    // the default of PageRegion too, as the two must agree.
    const std::pair<const char*, const char*> defaults[] = {
        {"MediaType", "Thick"},      {"PageSize", "Letter"},       {"PageRegion", "Letter"},
        {"ColorModel", "Gray"},      {"cupsPrintQuality", "High"}, {"Brightness", "5"},
        {"Duplex", "DuplexNoTumble"}};
    for (const auto& [keyword, choice] : defaults) {
        ppd_option_t* option = ppdFindOption(ppd.get(), keyword);
        ASSERT_NE(option, nullptr) << keyword;
        EXPECT_STREQ(option->defchoice, choice) << keyword;
    }
}

// The folder is empty, so the generator has a root but no model in it. The message must name the
// exact path it looked for, and standard output must stay empty, so that a caller who sends it to
// a file doesn't get part of a PPD.
TEST(PpdGenerator, RefusesAMissingModelWithAReason) {
    TempDir dir;
    qvtest::ProgramResult r = qvtest::RunProgram({kPpdgen, dir.path(), "pw5100"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qvppdgen: no function list at " + dir.path() + "/pw5100/inf/qvpw5100func\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace cupstest
