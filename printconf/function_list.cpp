#include "function_list.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>

#include "error_report.h"
#include "file_handle.h"
#include "param_ops.h"
#include "param_table.h"
#include "rc_file.h"

namespace {

constexpr std::string_view kSelectionSection = "[SelectionItem]";

// Reads a number the way SetNumericalParam does: leading white space, an optional sign, digits up
// to the first other character; no digits read as 0. Kept to 32 bits.
std::int32_t ReadDecimal(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])) != 0) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    std::uint32_t magnitude = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(text[pos] - '0');
    }
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

// Only the first item with the entry's value name is enabled (PageSize has "Postcard" twice).
void EnableItem(Param& param, std::string_view entry) {
    for (int i = 0; i < param.nItemCount && i < kMaxItems; ++i) {
        if (entry == param.ppszValue[i]) {
            param.nEnable[i] = 1;
            return;
        }
    }
}

// rest: the list after its '{'. An entry without a following ',' needs a '}' to count.
void EnableEntries(Param& param, std::string_view rest) {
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
    const std::int32_t first = ReadDecimal(value.substr(2, tilde - 2));
    const std::int32_t second = ReadDecimal(value.substr(tilde + 1, quote - tilde - 1));
    param.nMin = static_cast<std::int16_t>(first < second ? first : second);
    param.nMax = static_cast<std::int16_t>(first < second ? second : first);
}

}  // namespace

int ReadFunctionList(const char* pszPath) {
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
            inSelection = kSelectionSection == line;
            continue;
        }
        if (!inSelection) {
            continue;
        }
        const int row = SplitKeyValue(line, value);
        const int type = GetParamType(row, &gRcInfo);
        if ((type != 0 && type != 1) || value[0] != '{') {
            continue;
        }
        Param& param = gRcInfo.pParamTable[row];
        const std::string_view text(value);
        if (type == 0) {
            EnableEntries(param, text.substr(1));
        } else {
            SetRange(param, text);
        }
    }
    return 0;
}
