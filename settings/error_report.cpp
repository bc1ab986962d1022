// Fixed messages of the error codes, each printed with a single write.
#include "settings/error_report.h"

#include <unistd.h>

#include <array>
#include <string>
#include <string_view>

namespace {

struct Message {
    std::string_view plain;      // printed without a caller's text
    std::string_view afterText;  // follows "Error: <text>"; empty when the text is left out
};

constexpr std::string_view kTextLead = "Error: ";

// Codes 6, 7 and 8 always come with a text; without one it shows as "(null)".
constexpr std::array<Message, 13> kMessages = {{
    {"", ""},  // 0: success, nothing to say
    {"Error: cannot open file !!\n", " :cannot open file !!\n"},
    {"Error: invalid option !!\n", " :invalid option !!\n"},
    {"Error: exception handling !!\n", ""},
    {"Error: section not found !!\n", ""},
    {"Error: invalid printer name at rc-file !!\n", ""},
    {"Error: (null) :invalid format found in paperinf !!\n",
     " :invalid format found in paperinf !!\n"},
    {"Error: (null): paper info not found in paperinf !!\n",
     ": paper info not found in paperinf !!\n"},
    {"Error: (null): this model is not supported !!\n", ": this model is not supported !!\n"},
    {"Error: memory allocation failed !!\n", ""},
    {"Error: error occurred at print phase !!\n", ""},
    {"Error: prohibited item is selected !!\n", " :prohibited item is selected !!\n"},
    {"Error: out of setting range !!\n", " :out of setting range !!\n"},
}};

}  // namespace

int PrintError(int nCode, const char* pszText) {
    if (nCode <= 0 || nCode >= static_cast<int>(kMessages.size())) {
        return nCode;
    }
    const Message& message = kMessages[static_cast<std::size_t>(nCode)];
    std::string line;
    if (pszText != nullptr && !message.afterText.empty()) {
        line.append(kTextLead).append(pszText).append(message.afterText);
    } else {
        line.assign(message.plain);
    }
    // One write keeps the line whole among other writers; its failure is not reported.
    [[maybe_unused]] const ssize_t nWritten = write(STDERR_FILENO, line.data(), line.size());
    return nCode;
}
