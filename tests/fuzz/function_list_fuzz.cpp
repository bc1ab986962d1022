// The function-list reader. Invariants: it reads any file, never clears an enable flag, sets
// flags to 0 or 1 only, keeps every range ordered, and changes nothing but flags and ranges.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "printconf/function_list.h"
#include "settings/param_table.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // This record is never handed to the reader, so it serves as the baseline for every input,
    // while the record below is built anew each time.
    static const RcInfo initial;
    static const qvfuzz::MemoryFile file("functions");
    RcInfo record;
    file.Set(qvfuzz::Text(data, size));

    qvfuzz::Check(ReadFunctionList(file.path().c_str(), &record) == 0,
                  "a readable function list reads");
    for (int row = 0; row < kParamCount; ++row) {
        const Param& now = record.pParamTable[row];
        const Param& before = initial.pParamTable[row];
        // The loop runs over all kMaxItems slots, not just nItemCount, so that a write beyond the
        // row's items is noticed.
        for (int item = 0; item < kMaxItems; ++item) {
            qvfuzz::Check(now.nEnable[item] == 0 || now.nEnable[item] == 1,
                          "enable flags are 0 or 1");
            // With flags limited to 0 and 1, this lets 0 become 1 but fails when 1 becomes 0.
            qvfuzz::Check(now.nEnable[item] >= before.nEnable[item], "no flag is cleared");
            // In a row of 3 items, flags 0 to 2 may change, while those from 3 on must equal the
            // baseline.
            qvfuzz::Check(item < now.nItemCount || now.nEnable[item] == before.nEnable[item],
                          "only items of the row are enabled");
        }
        if (IsNumericRow(row)) {
            // Equal bounds pass, so a range may shrink to a single value.
            qvfuzz::Check(now.nMin <= now.nMax, "ranges are ordered");
        } else {
            qvfuzz::Check(now.nMin == before.nMin && now.nMax == before.nMax,
                          "only numeric rows get ranges");
        }
        qvfuzz::Check(now.nIndex == before.nIndex && now.nValue == before.nValue,
                      "selections and values stay");
    }
    return 0;
}
