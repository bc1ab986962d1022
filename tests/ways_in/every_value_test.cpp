// Every value of every setting of the pw5100, sent through each way in under the names that way
// takes (the IPP names of the table of names for qvprint and the application, the PPD's for the
// CUPS queue), gives the same job: the same PJL lines, the same job-setting log, the same number
// of pages, and the same settings for the filter. The PJL header and the log carry only some of
// the settings, so a wrapper around the filter keeps each job's settings file to compare too.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "printer_app/model_caps.h"
#include "spool_common/media_names.h"
#include "spool_common/model_data.h"
#include "spool_common/setting_names.h"
#include "tests/support/files.h"
#include "tests/ways_in/ways_in.h"
#include "tools/job_stream.h"
#include "tools/setting_log.h"

namespace waysin {
namespace {

namespace fs = std::filesystem;

// Jobs in flight at once: each one runs Ghostscript and the filter.
constexpr std::size_t kBatch = 6;

// A value that a way cannot take, with the reason; the other ways still print it.
struct NotExpressible {
    std::string_view key;
    std::string_view value;  // the model's value name, or the number
    Way way;
    std::string_view reason;
};
const NotExpressible kNotExpressible[] = {
    {"QVMonoColor", "Auto", Way::PpdQueue,
     "CUPS knows no automatic colour mode: the PPD has no Auto choice (its default stands in as "
     "RGB, which prints the same)"},
    {"QVMonoColor", "Auto", Way::App,
     "CUPS's IPP Everywhere queue knows no automatic colour mode either: it sends color"},
};

// Values that cupsd's IPP Everywhere queue does not pass on to the application, which then gets
// them straight.
const NotExpressible kStraightToApp[] = {
    {"MediaType", "EnvThin", Way::App,
     "cupsd passes media-type envelope-lightweight on as stationery"},
    {"MediaType", "EnvThick", Way::App,
     "cupsd passes media-type envelope-heavyweight on as stationery"},
};

// Settings whose value in the filter's settings file is up to each way's copies policy (who
// makes the copies: the filter, or the pages sent again); the pages the printer gets are
// compared instead, their order by the copies test.
constexpr std::string_view kCopiesPolicy[] = {"Copies", "Collate"};

bool CopiesPolicy(std::string_view key) {
    return std::ranges::find(kCopiesPolicy, key) != std::end(kCopiesPolicy);
}

// What lp users give an IPP Everywhere queue of cupsd for the media type and source: cupsd passes
// lp's media-type and media-source on to the printer only as members of media-col.
constexpr std::string_view kInMediaCol[] = {"media-type", "media-source"};

// A value left out on every way, with the reason.
struct LeftOut {
    std::string_view key;
    std::string_view value;
    std::string_view reason;
};
const LeftOut kLeftOut[] = {
    {"Copies", "999", "999 pages a job is a load test; copies 1 and 2 take the same names"},
};

// Paper sizes sent (by their PWG media names and their PPD choices): a few of each kind.
constexpr std::string_view kPapers[] = {"A4", "Letter", "A5", "EnvDL", "Postcard"};

struct ValueCase {
    std::string name;  // "QVColorMatching=Vivid": the model's setting and value
    std::string key;
    std::string value;
    std::vector<std::string> ipp;  // -o options for qvprint
    std::vector<std::string> ppd;  // -o options for the PPD queue
    std::vector<std::string> app;  // -o options for the application's queue
    // Job attribute lines for ipptool: cupsd's IPP backend does not pass the printer's vendor
    // attributes on (not even those in job-creation-attributes-supported), so these go to the
    // application straight.
    std::string appDirect;
    std::vector<Way> ways;  // the ways that take the value
};

std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) {
        out += (out.empty() ? "" : " ") + item;
    }
    return out;
}

// The cases from the model's data and the table of names: each value a list setting allows, the
// ends and the middle of each range, a few paper sizes.
std::vector<ValueCase> MakeCases(const qvspool::ModelData& data, std::vector<std::string>* notes) {
    std::vector<ValueCase> cases;
    auto add = [&](const qvspool::SettingName& name, const std::string& value, std::string ipp,
                   std::string ppd) {
        for (const LeftOut& out : kLeftOut) {
            if (out.key == name.key && out.value == value) {
                notes->push_back(std::string(name.key) + "=" + value + ": " +
                                 std::string(out.reason));
                return;
            }
        }
        ValueCase c;
        c.key = name.key;
        c.value = value;
        c.name = c.key + "=" + value;
        c.ipp = {std::string(name.ipp) + "=" + ipp};
        // CUPS takes copies and collation itself, under their IPP names.
        c.ppd = {name.ppd.empty() ? c.ipp.front() : std::string(name.ppd) + "=" + ppd};
        c.app = c.ipp;
        const auto straight = std::ranges::find_if(kStraightToApp, [&](const NotExpressible& s) {
            return s.key == name.key && s.value == value;
        });
        if (straight != std::end(kStraightToApp)) {
            notes->push_back(c.name +
                             " straight to the application: " + std::string(straight->reason));
        }
        const bool inMediaCol = std::ranges::find(kInMediaCol, name.ipp) != std::end(kInMediaCol);
        if (name.Vendor() || straight != std::end(kStraightToApp)) {
            c.app.clear();
            const std::string attribute =
                (name.syntax == qvspool::IppSyntax::Integer ? "integer " : "keyword ") +
                std::string(name.ipp) + " " + ipp;
            c.appDirect = inMediaCol ? "  ATTR collection media-col { MEMBER " + attribute + " }\n"
                                     : "  ATTR " + attribute + "\n";
        } else if (inMediaCol) {
            c.app = {"media-col={" + c.ipp.front() + "}"};
        }
        // Collation shows only with more than one copy.
        if (name.key == "Collate") {
            for (std::vector<std::string>* options : {&c.ipp, &c.ppd, &c.app}) {
                options->push_back("copies=2");
            }
        }
        for (const Way way : kWays) {
            bool takes = true;
            for (const NotExpressible& no : kNotExpressible) {
                if (no.key == name.key && no.value == value && no.way == way) {
                    takes = false;
                    notes->push_back(c.name + " not through the " + NameOf(way) + ": " +
                                     std::string(no.reason));
                }
            }
            if (takes) {
                c.ways.push_back(way);
            }
        }
        cases.push_back(std::move(c));
    };
    for (const qvspool::SettingName& name : qvspool::SettingNames()) {
        const qvspool::Setting* setting = data.FindAny(name.key);
        if (setting == nullptr) {
            continue;
        }
        if (name.syntax == qvspool::IppSyntax::Media) {
            for (const std::string_view paperName : kPapers) {
                const qvspool::PaperSize* paper = data.FindPaper(paperName);
                if (paper != nullptr) {
                    add(name, paper->name, qvspool::PwgMediaName(*paper), paper->name);
                }
            }
        } else if (setting->numeric) {
            // Between the ends; near the lower one for a wide range (copies: pages a job).
            const int span = setting->maximum - setting->minimum;
            const int middle = setting->minimum + (span > 100 ? 1 : span / 3);
            for (const int n : {setting->minimum, middle, setting->maximum}) {
                add(name, std::to_string(n), std::to_string(n),
                    (name.ppd.empty() ? "" : "Custom.") + std::to_string(n));
            }
        } else {
            for (const qvspool::SettingChoice& choice : setting->choices) {
                const qvspool::ValueName* value = qvspool::ValueOfName(name, choice.valueName);
                EXPECT_NE(value, nullptr) << name.key << " " << choice.valueName;
                if (value != nullptr) {
                    add(name, choice.valueName, std::string(value->ipp), std::string(value->ppd));
                }
            }
        }
    }
    return cases;
}

// What a job carries, made comparable between the ways.
struct JobFacts {
    std::vector<std::string> pjl;  // the header's PJL lines, the job's title as <title>
    std::vector<std::string> log;  // the decoded job-setting log: "field code value"
    std::size_t pages = 0;
    std::map<std::string, std::string> settings;  // the settings file the filter got
    bool throughCups = false;                     // the job came through cupsd
};

bool ReadFacts(const std::string& job, const std::string& title, const std::string& settingsFile,
               JobFacts* facts, std::string* problem) {
    qvjob::JobInfo info;
    qvjob::StreamError error;
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(job.data()),
                                              job.size());
    if (!qvjob::ReadJob(bytes, &info, &error)) {
        *problem = "malformed job at byte " + std::to_string(error.offset) + ": " + error.message;
        return false;
    }
    for (const qvjob::PjlLine& line : info.header) {
        std::string text = line.text;
        for (std::size_t at = text.find(title); at != std::string::npos; at = text.find(title)) {
            text.replace(at, title.size(), "<title>");
        }
        facts->pjl.push_back(text);
        constexpr std::string_view kLog = "@PJL JOBSETTINGLOG DRIVER=";
        if (text.starts_with(kLog)) {
            const qvjob::DecodedLog log = qvjob::DecodeSettingLog(text.substr(kLog.size()));
            if (!log.valid) {
                *problem = "the job-setting log does not decode: " + log.problem;
                return false;
            }
            for (const qvjob::LogField& field : log.fields) {
                facts->log.push_back(field.name + " " + field.code + " " + field.value);
            }
        }
    }
    if (facts->log.empty()) {
        *problem = "the job has no job-setting log";
        return false;
    }
    facts->pages = info.pages.size();
    std::ifstream in(settingsFile);
    if (!in) {
        *problem = "the filter's settings file was not kept: " + settingsFile;
        return false;
    }
    for (std::string line; std::getline(in, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && !line.starts_with("#")) {
            facts->settings[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }
    return true;
}

// The settings value a way through cupsd carries for a value CUPS has no name for: its
// stand-in's (a stored automatic colour mode arrives as colour).
std::string ThroughCups(const std::string& key, const std::string& value) {
    const qvspool::SettingName* setting = qvspool::SettingOfKey(key);
    const qvspool::ValueName* name = setting ? qvspool::ValueOfName(*setting, value) : nullptr;
    if (name == nullptr || !name->ppd.empty() || name->ppdStandIn.empty()) {
        return value;
    }
    const qvspool::ValueName* standIn = qvspool::ValueOfPpd(*setting, name->ppdStandIn);
    return standIn != nullptr ? std::string(standIn->value) : value;
}

// Replaces the model's filter with a script that keeps each job's settings file, named by the
// job's title, in keep/, and then runs the filter.
bool KeepSettingsFiles(const std::string& root, const std::string& keep, std::string* problem) {
    const std::string filter = root + "/pw5100/inf/rasterfilter";
    fs::create_directories(keep);
    chmod(keep.c_str(), 0777);
    std::error_code error;
    fs::rename(filter, filter + ".real", error);
    if (error) {
        *problem = "cannot move the filter: " + error.message();
        return false;
    }
    std::ofstream script(filter);
    script << "#!/bin/sh\n"
              "prev=\n"
              "for arg; do [ \"$prev\" = -rc ] && cp \"$arg\" '"
           << keep << "/'\"$TITLE.rc\"; prev=$arg; done\n"
           << "exec '" << filter << ".real' \"$@\"\n";
    script.close();
    chmod(filter.c_str(), 0755);
    return static_cast<bool>(script);
}

TEST(EveryValue, TheThreeWaysInGiveTheSameJob) {
    ThreeWays ways;
    std::string problem;
    ASSERT_TRUE(ways.Start(&problem)) << problem;
    const std::string keep = ways.dir().File("keep");
    ASSERT_TRUE(KeepSettingsFiles(ways.printersRoot(), keep, &problem)) << problem;

    qvspool::ModelData data;
    std::string error;
    ASSERT_EQ(qvspool::LoadModelData(ways.printersRoot(), "pw5100", data, error), 0) << error;
    std::vector<std::string> notes;
    const std::vector<ValueCase> cases = MakeCases(data, &notes);
    for (const std::string& note : notes) {
        std::cout << "[ note ] " << note << "\n";
    }
    // Text, so that no page is blank (the blank-page skip would drop it).
    const std::string pdf =
        MakePdf(ways.dir(), "doc.pdf",
                "%!PS\n/Helvetica findfont 24 scalefont setfont 72 700 moveto (Every value) show\n"
                "0 0 1 setrgbcolor 72 400 200 100 rectfill showpage\n",
                &problem);
    ASSERT_FALSE(pdf.empty()) << problem;

    for (std::size_t first = 0; first < cases.size(); first += kBatch) {
        const std::span<const ValueCase> batch(cases.data() + first,
                                               std::min(kBatch, cases.size() - first));
        std::vector<ThreeWays::Pending> jobs;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            const ValueCase& c = batch[i];
            for (const Way way : c.ways) {
                const std::string title =
                    "v" + std::to_string(first + i) + "-" + std::to_string(static_cast<int>(way));
                if (way == Way::App && !c.appDirect.empty()) {
                    jobs.push_back(ways.SubmitToApp(title, c.appDirect, pdf));
                } else {
                    jobs.push_back(ways.Submit(way, title,
                                               way == Way::PpdQueue ? c.ppd
                                               : way == Way::App    ? c.app
                                                                    : c.ipp,
                                               pdf));
                }
            }
        }
        std::size_t next = 0;
        for (const ValueCase& c : batch) {
            SCOPED_TRACE(c.name + " (qvprint: " + Join(c.ipp) + "; PPD queue: " + Join(c.ppd) +
                         "; application: " + (c.appDirect.empty() ? Join(c.app) : c.appDirect) +
                         ")");
            std::map<Way, JobFacts> facts;
            for (const Way way : c.ways) {
                ThreeWays::Pending& job = jobs[next++];
                const std::string bytes = ways.Collect(job, &problem);
                EXPECT_FALSE(bytes.empty()) << NameOf(way) << ": " << problem;
                if (bytes.empty()) {
                    continue;
                }
                JobFacts read;
                if (!ReadFacts(bytes, job.title, keep + "/" + job.title + ".rc", &read, &problem)) {
                    ADD_FAILURE() << NameOf(way) << ": " << problem;
                    continue;
                }
                read.throughCups = job.cupsdJob != 0;
                // The value reached the filter.
                const auto value = read.settings.find(c.key);
                if (!CopiesPolicy(c.key)) {
                    EXPECT_EQ(value != read.settings.end() ? value->second : "<missing>",
                              read.throughCups ? ThroughCups(c.key, c.value) : c.value)
                        << NameOf(way);
                }
                facts.emplace(way, std::move(read));
            }
            if (facts.size() < 2) {
                continue;
            }
            const auto& [referenceWay, reference] = *facts.begin();
            for (const auto& [way, other] : facts) {
                if (way == referenceWay) {
                    continue;
                }
                const std::string pair =
                    std::string(NameOf(way)) + " and " + NameOf(referenceWay) + " differ";
                EXPECT_EQ(other.pjl, reference.pjl) << pair;
                EXPECT_EQ(other.log, reference.log) << pair;
                EXPECT_EQ(other.pages, reference.pages) << pair;
                const bool cups = other.throughCups || reference.throughCups;
                for (const auto& [key, value] : reference.settings) {
                    if (CopiesPolicy(key)) {
                        continue;
                    }
                    const auto found = other.settings.find(key);
                    const std::string otherValue =
                        found != other.settings.end() ? found->second : "<missing>";
                    EXPECT_EQ(cups ? ThroughCups(key, otherValue) : otherValue,
                              cups ? ThroughCups(key, value) : value)
                        << key << ": " << pair;
                }
            }
        }
    }
}

// CUPS does not pass the vendor attributes on, so its users get the model's own settings through
// the printer's defaults: each one changed over IPP reaches a job sent through cupsd.
TEST(EveryValue, ThePrintersOwnDefaultsReachJobsThroughCups) {
    ThreeWays ways;
    std::string problem;
    ASSERT_TRUE(ways.Start(&problem)) << problem;
    const std::string keep = ways.dir().File("keep");
    ASSERT_TRUE(KeepSettingsFiles(ways.printersRoot(), keep, &problem)) << problem;
    qvspool::ModelData data;
    std::string error;
    ASSERT_EQ(qvspool::LoadModelData(ways.printersRoot(), "pw5100", data, error), 0) << error;

    // Each setting's last value, or the top of its range: none of them is stored.
    std::map<std::string, std::string> wanted;
    ipp_t* request = ippNewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 ways.AppPrinterUri().c_str());
    for (const qvspool::SettingName& name : qvspool::SettingNames()) {
        const qvspool::Setting* setting = name.Vendor() ? data.FindAny(name.key) : nullptr;
        if (setting == nullptr) {
            continue;
        }
        const std::string attribute = std::string(name.ipp) + "-default";
        if (setting->numeric) {
            ippAddInteger(request, IPP_TAG_PRINTER, IPP_TAG_INTEGER, attribute.c_str(),
                          setting->maximum);
            wanted[setting->key] = std::to_string(setting->maximum);
        } else {
            const qvspool::SettingChoice& last = setting->choices.back();
            const qvspool::ValueName* value = qvspool::ValueOfName(name, last.valueName);
            ASSERT_NE(value, nullptr) << last.valueName;
            ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, attribute.c_str(), nullptr,
                         std::string(value->ipp).c_str());
            wanted[setting->key] = last.valueName;
        }
        ASSERT_NE(wanted[setting->key], setting->current) << setting->key;
    }
    ASSERT_FALSE(wanted.empty());
    qvapptest::IppPtr response =
        qvapptest::IppRequest(ways.AppPrinterUri(), request, ways.app().AdminAuth());
    ASSERT_TRUE(response) << cupsLastErrorString();
    ASSERT_EQ(ippGetStatusCode(response.get()), IPP_STATUS_OK) << cupsLastErrorString();

    const std::string pdf =
        MakePdf(ways.dir(), "doc.pdf", "%!PS\n72 72 moveto (x) show showpage\n", &problem);
    ASSERT_FALSE(pdf.empty()) << problem;
    const std::string job = ways.Print(Way::App, "defaults", {}, pdf, &problem);
    ASSERT_FALSE(job.empty()) << problem;
    JobFacts facts;
    ASSERT_TRUE(ReadFacts(job, "defaults", keep + "/defaults.rc", &facts, &problem)) << problem;
    for (const auto& [key, value] : wanted) {
        EXPECT_EQ(facts.settings[key], value) << key;
    }
}

}  // namespace
}  // namespace waysin
