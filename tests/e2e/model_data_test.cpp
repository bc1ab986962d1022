// The sample model's paper files cover every paper size that the configuration command offers,
// with sizes that agree with each other.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace e2e {
namespace {

// The PageSize value names, as the build tree's configuration command lists them.
std::vector<std::string> PageSizeNames() {
    TempDir dir;
    RunOptions options;
    options.stdoutPath = dir.File("usage");
    ProgramResult r = RunProgram({kBuildDir + "/bin/qvprintconf_pw5100"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream usage(ReadFile(dir.File("usage")));
    std::vector<std::string> names;
    std::string line;
    bool inPageSize = false;
    while (std::getline(usage, line)) {
        if (line.starts_with(" -")) {
            inPageSize = line.starts_with(" -pt ");
        } else if (inPageSize && line.starts_with("   ")) {
            std::istringstream item(line);
            std::string name;
            item >> name;
            names.push_back(name);
        }
    }
    return names;
}

// The numbers of the first entry whose key is the name followed by ":"; empty when none.
std::vector<long> Entry(const std::string& file, const std::string& name, bool skipHeader) {
    std::istringstream tokens(ReadFile(file));
    std::string token;
    if (skipHeader) {
        for (int i = 0; i < 4; ++i) {
            tokens >> token;
        }
    }
    std::string key = name + ":";
    std::string line;
    while (std::getline(tokens, line)) {
        if (!line.starts_with(key)) {
            continue;
        }
        std::istringstream fields(line.substr(key.size()));
        std::vector<long> numbers;
        long n;
        while (fields >> n) {
            numbers.push_back(n);
        }
        return numbers;
    }
    return {};
}

TEST(ModelData, EveryPaperSizeHasAgreeingEntries) {
    std::vector<std::string> names = PageSizeNames();
    ASSERT_EQ(names.size(), 43u);  // "Postcard" is listed twice
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::vector<long> raster = Entry(kModelData + "/paperinfij2", name, true);
        std::vector<long> sheet = Entry(kModelData + "/PaperDimension", name, false);
        std::vector<long> area = Entry(kModelData + "/ImagingArea", name, false);
        ASSERT_EQ(raster.size(), 2u);
        ASSERT_EQ(sheet.size(), 2u);
        ASSERT_EQ(area.size(), 4u);
        for (int i = 0; i < 2; ++i) {
            // 300 dpi raster and 72 dpi sheet of the same paper: within a rounding step.
            EXPECT_LE(std::abs(raster[i] * 72.0 / 300.0 - sheet[i]), 0.75) << "axis " << i;
        }
        EXPECT_LE(raster[0], raster[1]) << "portrait";
        bool borderless = name.find("_B") != std::string::npos;
        EXPECT_EQ(area[0] == 0 && area[1] == 0 && area[2] == sheet[0] && area[3] == sheet[1],
                  borderless);
        EXPECT_TRUE(area[0] >= 0 && area[1] >= 0 && area[0] < area[2] && area[1] < area[3] &&
                    area[2] <= sheet[0] && area[3] <= sheet[1]);
    }
}

}  // namespace
}  // namespace e2e
