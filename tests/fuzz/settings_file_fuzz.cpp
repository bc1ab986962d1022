// The settings file reader. Invariant: a file that reads is written back by the command's writer
// into a file that reads to the same settings, and every list row keeps a valid selection.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "printconf/settings_writer.h"
#include "settings/param_table.h"
#include "settings/rc_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// As the command does before it reads: a file without a section line keeps the model name.
RcInfo StartAsTheCommand() {
    RcInfo record;
    std::snprintf(record.szSectionName, sizeof record.szSectionName, "qvfuzz");
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const qvfuzz::MemoryFile file("settings");
    RcInfo record = StartAsTheCommand();
    file.Set(qvfuzz::Text(data, size));

    const int result = ReadRcFile(file.path().c_str(), &record);
    qvfuzz::Check(result == 0 || result == 5, "ReadRcFile gives 0 or 5 for a readable file");
    if (result != 0) {
        return 0;
    }
    for (int row = 0; row < kParamCount; ++row) {
        const Param& param = record.pParamTable[row];
        qvfuzz::Check(!IsListRow(row) || (param.nIndex >= 0 && param.nIndex < param.nItemCount),
                      "every list row has a valid selection");
    }
    const std::optional<std::string> written = FormatSettings(record);
    qvfuzz::Check(written.has_value(), "the settings read can be written");

    record = StartAsTheCommand();
    file.Set(*written);
    qvfuzz::Check(ReadRcFile(file.path().c_str(), &record) == 0, "the written file reads");
    const std::optional<std::string> again = FormatSettings(record);
    qvfuzz::Check(again.has_value() && *again == *written,
                  "the written file reads back to the same settings");
    return 0;
}
