/*
 * Builds the help text from the parameter table, so the options appear in row order; -rcfile has
 * no row there and is added by hand at the end.
 */
#include "printconf/usage_text.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "printconf/model_paths.h"

void PrintUsage(const RcInfo& info, std::string_view printersRoot, const char* pszCommand) {
    // The length stops at kNameSize, so a name that fills the field without a terminating null is
    // not read past its end.
    const std::string section(info.szSectionName, strnlen(info.szSectionName, kNameSize));
    std::printf("function list : %s\n", FunctionListPath(printersRoot, section).c_str());
    std::printf("resource file : %s\n", SettingsPath(printersRoot, section).c_str());
    std::printf("\n");
    std::printf("Usage on %s:\n", section.c_str());
    std::printf("%s <[option command] [setting]>...\n", pszCommand);
    for (int row = 0; row < info.nParamCount; ++row) {
        const Param& param = info.pParamTable[row];
        if (param.pszOption == nullptr) {
            continue;
        }
        std::printf(" %-6s : %s\n", param.pszOption, param.pszName);
        // Whether a row is numeric depends on its index, not on the Param; such a row skips the
        // item list.
        if (IsNumericRow(row)) {
            std::printf("   numerical value\n");
            continue;
        }
        // Every item is listed, enabled or not.
        for (int item = 0; item < param.nItemCount; ++item) {
            std::printf("   %-9s : %s\n", param.ppszValue[item], param.ppszDisplay[item]);
        }
    }
    std::printf(" %-6s \n", "-rcfile");
    std::printf(" %-9s\n", "The rc file full path");
    std::fflush(stdout);
}
