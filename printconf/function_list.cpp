/*
 * Reads a model's function list line by line and changes the matching rows of the record. Only
 * lines inside the selection section count; the value's form follows the row's type, a brace list
 * of item names for type 0 and a quoted range for type 1. Lines that do not fit are skipped
 * without a message, so only a file that cannot be opened is an error.
 */
#include "printconf/function_list.h"

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <string_view>

#include "settings/decimal_text.h"
#include "settings/error_report.h"
#include "settings/file_handle.h"
#include "settings/param_ops.h"
#include "settings/param_table.h"
#include "settings/rc_file.h"

namespace {

constexpr std::string_view kSelectionSection = "[SelectionItem]";

// A bound beyond the 16-bit fields is held at their limit, so that a wide range stays wide.
std::int16_t ClampToField(std::int32_t number) {
    constexpr std::int32_t kLow = std::numeric_limits<std::int16_t>::min();
    constexpr std::int32_t kHigh = std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(number < kLow ? kLow : (number > kHigh ? kHigh : number));
}

// Only the first item with the entry's value name is enabled (PageSize has "Postcard" twice).
void EnableItem(Param& param, std::string_view entry) {
    // The second bound keeps the index within the item arrays should the count exceed kMaxItems.
    for (int i = 0; i < param.nItemCount && i < kMaxItems; ++i) {
        if (entry == param.ppszValue[i]) {
            param.nEnable[i] = 1;
            return;
        }
    }
}

// rest: the list after its '{'. An entry without a following ',' needs a '}' to count.
void EnableEntries(Param& param, std::string_view rest) {
    // For "A4,A5}" the first pass enables A4 and leaves "A5}", which has no comma, so A5 is cut at
    // the brace. Without that brace A5 would be ignored.
    for (;;) {
        const std::size_t comma = rest.find(',');
        if (comma == std::string_view::npos) {
            const std::size_t close = rest.find('}');
            if (close != std::string_view::npos) {
                EnableItem(param, rest.substr(0, close));
            }
            return;
        }
        EnableItem(param, rest.substr(0, comma));
        rest.remove_prefix(comma + 1);
    }
}

// value: {"a~b"}; the closing brace is not needed.
void SetRange(Param& param, std::string_view value) {
    // The caller has checked the '{' at index 0, so the quote must be at index 1.
    if (value.size() < 2 || value[1] != '"') {
        return;
    }
    const std::size_t tilde = value.find('~', 2);
    if (tilde == std::string_view::npos) {
        return;
    }
    const std::size_t quote = value.find('"', tilde + 1);
    if (quote == std::string_view::npos) {
        return;
    }
    // In {"1~999"} the tilde is at 3 and the closing quote at 7, giving substr(2, 1) = "1" and
    // substr(4, 3) = "999".
    const std::int32_t first = ReadDecimal(value.substr(2, tilde - 2));
    const std::int32_t second = ReadDecimal(value.substr(tilde + 1, quote - tilde - 1));
    // The bounds may come in either order; the smaller one becomes nMin.
    param.nMin = ClampToField(first < second ? first : second);
    param.nMax = ClampToField(first < second ? second : first);
}

}  // namespace

int ReadFunctionList(const char* pszPath, RcInfo* pRcInfo) {
    assert(pRcInfo);
    const FilePtr file(std::fopen(pszPath, "r"));
    if (!file) {
        return PrintError(kErrOpenFile, pszPath);
    }
    char line[kLineSize];
    char value[kValueSize];
    bool inSelection = false;
    while (ReadTextLine(line, kLineSize, file.get()) != nullptr) {
        RemoveBlanks(line);
        if (line[0] == '\0' || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            // Any other section header switches reading off again.
            inSelection = kSelectionSection == line;
            continue;
        }
        if (!inSelection) {
            continue;
        }
        const int row = SplitKeyValue(line, value, pRcInfo);
        const int type = GetParamType(row, pRcInfo);
        // The type is checked before the row is used as an index below.
        if ((type != 0 && type != 1) || value[0] != '{') {
            continue;
        }
        Param& param = pRcInfo->pParamTable[row];
        const std::string_view text(value);
        if (type == 0) {
            EnableEntries(param, text.substr(1));
        } else {
            SetRange(param, text);
        }
    }
    return 0;
}
