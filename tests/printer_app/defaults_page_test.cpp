// The web interface's printing defaults form, saved as a browser sends it without a change,
// changes nothing that the application keeps.

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "spool_common/model_data.h"
#include "spool_common/setting_names.h"
#include "tests/printer_app/app_harness.h"
#include "tests/support/files.h"

namespace qvapptest {
namespace {

// Two tests run the printer application and look at the printing defaults page of one added
// printer. The first turns the page's HTML back into a form body, posts that body and compares the
// printer's section of the state file before and after. It reads the file only while the server is
// stopped, since the file is written when the server ends. The second checks the page's markup
// against the model data and the table of setting names.
const std::string kPrinter = "office";

// Takes the text between the double quotes after the first match of the name. A missing attribute
// and an empty one both come back as an empty string.
std::string Attribute(const std::string& tag, const std::string& name) {
    const std::regex pattern(name + "=\"([^\"]*)\"");
    std::smatch match;
    return std::regex_search(tag, match, pattern) ? match[1].str() : std::string();
}

// Each byte outside the kept set becomes a percent sign and two hex digits, so "a b&c" turns into
// "a%20b%26c".
std::string FormEncode(const std::string& text) {
    std::string out;
    // The bytes must be unsigned: std::isalnum is undefined for negative values other than EOF,
    // and %02X would print a sign-extended byte with more than two digits.
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the terminating null.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The form's fields as a browser submits them untouched: text and hidden inputs with their
// values, the checked radio button of each group, the selected option of each list (the first
// when none is selected).
std::string UnchangedForm(const std::string& page) {
    std::vector<std::pair<std::string, std::string>> fields;
    // Closing option tags do not match, but closing select tags do, because the end of a list
    // decides whether its first option is used.
    const std::regex tag("<(input|select|option|/select)\\b[^>]*>");
    // The name of the list being read. While it is empty, option tags are skipped.
    std::string select;
    std::string firstOption;
    bool selected = false;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), tag);
         it != std::sregex_iterator(); ++it) {
        const std::string text = it->str();
        const std::string kind = (*it)[1].str();
        if (kind == "input") {
            const std::string type = Attribute(text, "type");
            const bool checked = text.find(" checked") != std::string::npos;
            if (type == "text" || type == "hidden" || (type == "radio" && checked) ||
                (type == "checkbox" && checked)) {
                fields.emplace_back(Attribute(text, "name"), Attribute(text, "value"));
            }
        } else if (kind == "select") {
            select = Attribute(text, "name");
            firstOption.clear();
            selected = false;
        } else if (kind == "option" && !select.empty()) {
            if (firstOption.empty()) {
                firstOption = Attribute(text, "value");
            }
            if (!selected && text.find(" selected") != std::string::npos) {
                fields.emplace_back(select, Attribute(text, "value"));
                selected = true;
            }
        } else if (kind == "/select" && !select.empty()) {
            // Only at the closing tag is it certain that no option was selected, so the fallback
            // waits until here. A list with options a, b and c and no selected mark sends a.
            if (!selected) {
                fields.emplace_back(select, firstOption);
            }
            select.clear();
        }
    }
    std::string body;
    for (const auto& [name, value] : fields) {
        // Fields keep their page order and the ampersand goes before each one but the first: (a,
        // 1) and (b, x y) give "a=1&b=x%20y".
        body += (body.empty() ? "" : "&") + FormEncode(name) + "=" + FormEncode(value);
    }
    return body;
}

// The printer's part of the state file.
std::string PrinterState(const std::string& stateFile) {
    const std::string text = qvtest::ReadFile(stateFile);
    // Everything before the first printer element is left out of the comparison. Without such an
    // element the result is empty.
    const std::size_t start = text.find("<Printer ");
    return start == std::string::npos ? std::string() : text.substr(start);
}

TEST(DefaultsPage, SavingItUnchangedKeepsEveryDefault) {
    qvtest::TempDir dir;
    AppServer server(dir);
    ASSERT_TRUE(server.Start()) << qvtest::ReadFile(dir.File("server.err"));
    const qvtest::ProgramResult add =
        server.Run({"add", "-d", kPrinter, "-v", "file://" + server.outFolder(), "-m", kDriver});
    ASSERT_EQ(add.status, 0) << add.err;
    // The server writes its state file when it ends.
    server.Stop();
    const std::string stateFile = dir.File("state/quorvel-printer-app.state");
    // Read before the restart, because the second stop writes the file again.
    const std::string before = PrinterState(stateFile);
    ASSERT_TRUE(server.Start());
    // Also proves that the printer was found in the file; otherwise the final comparison could
    // pass on two empty strings.
    ASSERT_NE(before.find("source=\"auto\""), std::string::npos) << before;

    // The defaults page is an administration page: it takes the administrator's login.
    const std::string page =
        WebRequest(server.port(), "/" + kPrinter + "/printing", "", server.AdminAuth());
    const std::string form = UnchangedForm(page);
    // An incomplete form could leave the state unchanged and let the test pass for nothing, so the
    // extraction is checked before the form is sent.
    ASSERT_NE(form.find("session="), std::string::npos) << page;
    ASSERT_NE(form.find("media-source="), std::string::npos) << form;
    const std::string saved =
        WebRequest(server.port(), "/" + kPrinter + "/printing", form, server.AdminAuth());
    EXPECT_NE(saved.find("Changes saved."), std::string::npos) << form << "\n" << saved;

    // Stopping makes the server write its state again, now with whatever the posted form changed.
    server.Stop();
    EXPECT_EQ(PrinterState(stateFile), before) << "form sent: " << form;
}

// The model's own settings are on the page under their labels from the table of names, each
// value of a list under its label, each number with the model's range.
TEST(DefaultsPage, ShowsTheModelsOwnSettingsWithTheirLabels) {
    // The expected values are loaded straight from the model's data, not through the server, so
    // the page is compared with its source.
    qvspool::ModelData data;
    std::string error;
    ASSERT_EQ(qvspool::LoadModelData(kPrintersRoot, "pw5100", data, error), 0) << error;
    qvtest::TempDir dir;
    AppServer server(dir);
    ASSERT_TRUE(server.Start()) << qvtest::ReadFile(dir.File("server.err"));
    const qvtest::ProgramResult add =
        server.Run({"add", "-d", kPrinter, "-v", "file://" + server.outFolder(), "-m", kDriver});
    ASSERT_EQ(add.status, 0) << add.err;
    const std::string page =
        WebRequest(server.port(), "/" + kPrinter + "/printing", "", server.AdminAuth());
    ASSERT_NE(page.find("<form"), std::string::npos) << page;

    // Counts the settings really compared. Were every name skipped, the loop would pass without
    // checking anything, which the last count check rules out.
    int vendor = 0;
    for (const qvspool::SettingName& name : qvspool::SettingNames()) {
        const qvspool::Setting* setting = name.Vendor() ? data.FindAny(name.key) : nullptr;
        if (setting == nullptr) {
            continue;
        }
        ++vendor;
        SCOPED_TRACE(name.ipp);
        const std::string field = "name=\"" + std::string(name.ipp) + "\"";
        EXPECT_NE(page.find("<th>" + std::string(name.label) + ":</th><td>"), std::string::npos);
        EXPECT_NE(page.find(field), std::string::npos);
        if (setting->numeric) {
            // Matches one unbroken run of attributes, so their order counts: a setting x from 0 to
            // 10, now 5, must appear as name="x" min="0" max="10" value="5".
            EXPECT_NE(page.find(field + " min=\"" + std::to_string(setting->minimum) + "\" max=\"" +
                                std::to_string(setting->maximum) + "\" value=\"" +
                                setting->current + "\""),
                      std::string::npos);
            continue;
        }
        for (const qvspool::SettingChoice& choice : setting->choices) {
            const qvspool::ValueName* value = qvspool::ValueOfName(name, choice.valueName);
            // Must end the test on failure, since the pointer is dereferenced just below.
            ASSERT_NE(value, nullptr) << choice.valueName;
            // The mark is part of the searched text, so a current choice without it fails, and so
            // does another choice that carries it.
            const std::string selected = choice.valueName == setting->current ? " selected" : "";
            EXPECT_NE(
                page.find("<option value=\"" + std::string(value->ipp) + "\"" + selected + ">" +
                          std::string(qvspool::ValueLabelOf(name.key, choice.valueName,
                                                            choice.displayName)) +
                          "</option>"),
                std::string::npos)
                << choice.valueName;
        }
    }
    EXPECT_GT(vendor, 0);
    // The hold key is no setting: no field, no default.
    EXPECT_EQ(page.find(qvspool::kHoldKeyIpp), std::string::npos);
}

}  // namespace
}  // namespace qvapptest
