// qvnames: the names each way into the driver takes, as one list made from the names table.
//
//   qvnames --markdown       prints the list as a markdown table (README.md holds a copy)
//   qvnames --check FILE     status 0 when FILE's copy between the names markers is the list,
//                            1 (with a message) when it differs or the markers are missing

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "settings/param_table.h"
#include "spool_common/hold_key.h"
#include "spool_common/setting_names.h"

namespace {

// The newline belongs to the marker, so the compared text starts on the next line. The end marker
// has none before it, which means the list must finish with its own newline.
constexpr std::string_view kBegin = "<!-- names:begin -->\n";
constexpr std::string_view kEnd = "<!-- names:end -->";

// An empty name means there is none on that way in, and the cell shows a dash instead of an empty
// pair of backticks.
std::string Code(std::string_view name) {
    return name.empty() ? std::string("—") : "`" + std::string(name) + "`";
}

std::string Row(std::string_view label, std::string_view model, std::string_view ipp,
                std::string_view ppd) {
    return "| " + std::string(label) + " | " + Code(model) + " | " + Code(ipp) + " | " + Code(ppd) +
           " |\n";
}

// What dialogs show for a value: its label, else the parameter table's display name.
std::string ValueLabel(std::string_view key, std::string_view valueName) {
    // Static, so the parameter table is built on the first call and used again for every later
    // value.
    static const RcInfo kTable;
    std::string_view display = valueName;
    for (const Param& param : kTable.pParamTable) {
        // The key test sits in the loop condition, so parameters of another name are passed over
        // without looking at their values. The break leaves only the inner loop; if no item
        // matches, display stays the value's own name.
        for (int item = 0; param.pszName == key && item < param.nItemCount; ++item) {
            if (param.ppszValue[item] == valueName) {
                display = param.ppszDisplay[item];
                break;
            }
        }
    }
    return std::string(qvspool::ValueLabelOf(key, valueName, display));
}

// Check compares this text byte for byte, so any change to wording, spacing or row order here
// makes the copy in the checked file out of date.
std::string Markdown() {
    std::string text =
        "| Setting or value | The model's name (qvprintconf, qvprint) | IPP (qvprint, the printer "
        "application, lp) | PPD (a CUPS queue) |\n"
        "|---|---|---|---|\n";
    for (const qvspool::SettingName& setting : qvspool::SettingNames()) {
        std::string_view ipp = setting.ipp;
        std::string ppd(setting.ppd);
        text += Row("**" + std::string(setting.label) + "**", setting.key, ipp, ppd);
        for (const qvspool::ValueName& value : setting.values) {
            text +=
                Row("&nbsp;&nbsp;" + ValueLabel(setting.key, value.value), value.value, value.ipp,
                    value.ppd.empty() && !value.ppdStandIn.empty()
                        ? std::string(value.ppdStandIn) + " (stand-in)"
                        : std::string(value.ppd));
        }
        // Paper sizes and numbers get one describing row. It is built by hand because Row would
        // put backticks around the whole of each cell, prose included.
        if (setting.syntax == qvspool::IppSyntax::Media) {
            text +=
                "| &nbsp;&nbsp;paper sizes | the model's names | PWG names "
                "(`iso_a4_210x297mm`), short names (`a4`) in qvprint | the model's names |\n";
        } else if (setting.syntax == qvspool::IppSyntax::Integer) {
            text += "| &nbsp;&nbsp;numbers | the model's range | the same | " +
                    std::string(setting.ppd.empty() ? "—" : "`Custom.<n>`") + " |\n";
        }
    }
    for (const qvspool::LpAlias& alias : qvspool::LpAliases()) {
        text += Row("lp's name for " + std::string(qvspool::SettingLabelOf(alias.key)), alias.key,
                    alias.name, "");
        // Alias values are labelled directly, without the parameter table, so the fallback is the
        // model's name for the value.
        for (const qvspool::ValueName& value : alias.values) {
            text += Row("&nbsp;&nbsp;" +
                            std::string(qvspool::ValueLabelOf(alias.key, value.value, value.value)),
                        value.value, value.ipp, "");
        }
    }
    // Code puts one pair of backticks around the cell, so the pair in the middle closes the first
    // name and opens the second: two names, each in its own code span.
    text +=
        Row("**" + std::string(qvspool::kHoldKeyLabel) + "** (1 to " +
                std::to_string(qvspool::kHoldKeyMaxDigits) + " digits)",
            "", std::string(qvspool::kHoldKeyIpp) + "`, `" + std::string(qvspool::kJobPasswordIpp),
            std::string(qvspool::kHoldKeyPpdOption) + "=Custom.<key>");
    text += Row("**Pages**", "", qvspool::kPageRangesIpp, "");
    return text;
}

int Check(const char* path) {
    std::ifstream file(path);
    std::stringstream content;
    content << file.rdbuf();
    const std::string text = content.str();
    const std::size_t begin = text.find(kBegin);
    const std::size_t end = text.find(kEnd);
    // A file that cannot be opened ends here too, with the same message. An end marker ahead of
    // the begin marker is refused because end - start below would wrap round.
    if (!file || begin == std::string::npos || end == std::string::npos || end < begin) {
        // The length leaves off the begin marker's newline, which would break the message in two.
        std::fprintf(stderr, "qvnames: %s has no names list between the markers %.*s and %.*s\n",
                     path, static_cast<int>(kBegin.size() - 1), kBegin.data(),
                     static_cast<int>(kEnd.size()), kEnd.data());
        return 1;
    }
    const std::size_t start = begin + kBegin.size();
    // Equal only when length and content both match, so a missing or extra blank line before the
    // end marker counts as a difference.
    if (text.compare(start, end - start, Markdown()) != 0) {
        std::fprintf(stderr,
                     "qvnames: %s: the names list differs from the names table; replace the lines "
                     "between the names markers with the output of qvnames --markdown\n",
                     path);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (argc == 2 && mode == "--markdown") {
        std::fputs(Markdown().c_str(), stdout);
        return 0;
    }
    if (argc == 3 && mode == "--check") {
        return Check(argv[2]);
    }
    std::fputs("usage: qvnames --markdown | --check FILE\n", stderr);
    return 2;
}
