// CUPS's ipptool suites (cups-ipp-utils) against a private server of the application: the IPP
// Everywhere, IPP/2.0 and IPP/1.1 suites with the documents they print made here by Ghostscript,
// and the print-job test files. Every test must pass except those in kKnownFailures, which
// PAPPL 1.3 cannot pass whatever its driver does; README's "Printer application" lists the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/printer_app/app_harness.h"
#include "tests/support/files.h"

namespace qvapptest {
namespace {

const std::string kPrinter = "everywhere";
const std::string kSuites = "/usr/share/cups/ipptool";

struct KnownFailure {
    std::string_view test;  // the test's name as ipptool -t prints it
    std::string_view reason;
};

// Failures that come from PAPPL 1.3 itself.
constexpr KnownFailure kKnownFailures[] = {
    {"PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes",
     "PAPPL 1.3 never makes overrides-supported, preferred-attributes-supported or "
     "print-rendering-intent-default/-supported (nor identify-actions, without a way to make the "
     "printer known, or printer-supply, without supply levels from the device)"},
};

// Jobs the suites send that the application itself still fails (the suites pass: they look only
// at the response): a US Letter PWG raster page without a media choice is printed on the
// printer's default paper, A4, and refused as wider than it.
struct KnownAbortedJob {
    std::string_view name;     // job-name
    std::string_view message;  // job-state-message
};
constexpr KnownAbortedJob kKnownAbortedJobs[] = {
    {"document-letter", "Page 1 is 2550 pixels wide; the paper takes 2480."},
    {"onepage-letter", "Page 1 is 2550 pixels wide; the paper takes 2480."},
};

struct TestResult {
    std::string file;  // the test file ipptool was running
    std::string name;
    std::string verdict;  // PASS, FAIL or SKIP
    std::string details;  // what ipptool printed under a failure
};

// "ipptool -t" prints a line "    NAME ... [PASS]" (or FAIL, SKIP) for each test, the reasons of
// a failure indented below it, and a line with the quoted test file before its tests.
std::vector<TestResult> ParseResults(const std::string& output) {
    std::vector<TestResult> results;
    std::string file;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.starts_with("\"") && line.ends_with("\":")) {
            file = line.substr(1, line.size() - 3);
            continue;
        }
        const std::size_t open = line.rfind('[');
        if (line.starts_with("    ") && !line.starts_with("        ") &&
            open != std::string::npos && line.ends_with("]")) {
            const std::string verdict = line.substr(open + 1, line.size() - open - 2);
            if (verdict == "PASS" || verdict == "FAIL" || verdict == "SKIP") {
                std::string name = line.substr(4, open - 4);
                name.erase(name.find_last_not_of(' ') + 1);
                results.push_back({file, name, verdict, ""});
                continue;
            }
        }
        if (!results.empty() && line.starts_with("        ")) {
            results.back().details += line + "\n";
        }
    }
    return results;
}

bool IsKnownFailure(const std::string& name) {
    for (const KnownFailure& known : kKnownFailures) {
        if (known.test == name) {
            return true;
        }
    }
    return false;
}

// The PWG raster types of the suite's sample file names, as Ghostscript's pwgraster device makes
// them.
struct RasterType {
    std::string_view file;     // in the sample's path: "srgb-8"
    std::string_view keyword;  // pwg-raster-document-type-supported: "srgb_8"
    std::string_view colorSpace;
    std::string_view bits;
};
constexpr RasterType kRasterTypes[] = {
    {"black-1", "black_1", "3", "1"}, {"sgray-8", "sgray_8", "18", "8"},
    {"srgb-8", "srgb_8", "19", "8"},  {"srgb-16", "srgb_16", "19", "16"},
    {"cmyk-8", "cmyk_8", "6", "8"},
};

struct Job {
    std::string name;
    int state = 0;
    std::string message;
    std::vector<std::string> reasons;
};

class Conformance : public testing::Test {
  protected:
    void SetUp() override {
        ipptool_ = RequireProgram("ipptool");
        gs_ = RequireProgram("gs");
        ASSERT_FALSE(ipptool_.empty() || gs_.empty());
        for (const char* suite : {"ipp-everywhere.test", "ipp-2.0.test", "ipp-1.1.test"}) {
            ASSERT_TRUE(qvtest::PathExists(kSuites + "/" + suite))
                << "cups-ipp-utils is required by this test (scripts/install-deps)";
        }
        ASSERT_TRUE(server_.Start()) << qvtest::ReadFile(dir_.File("server.err"));
        const qvtest::ProgramResult add = server_.Run(
            {"add", "-d", kPrinter, "-v", "file://" + server_.outFolder(), "-m", kDriver});
        ASSERT_EQ(add.status, 0) << add.err;
    }

    std::string Uri() const { return server_.PrinterUri(kPrinter); }

    // The suites expect a printer-up-time above 0, which PAPPL counts in whole seconds from its
    // start.
    bool UpForASecond() const {
        for (int tries = 0; tries < 100; ++tries) {
            IppPtr attrs = GetPrinterAttributes(Uri());
            const std::vector<int> upTime =
                attrs ? Integers(attrs.get(), "printer-up-time") : std::vector<int>{};
            if (!upTime.empty() && upTime[0] > 0) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    // Ghostscript renders the test page (or its first page) into the file.
    void Render(const std::string& target, std::vector<std::string> options, bool firstPageOnly) {
        std::vector<std::string> argv{gs_, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
        argv.insert(argv.end(), options.begin(), options.end());
        if (firstPageOnly) {
            argv.push_back("-dLastPage=1");
        }
        argv.insert(argv.end(), {"-sOutputFile=" + target, e2e::kTestPage});
        const qvtest::ProgramResult r = qvtest::RunProgram(argv);
        ASSERT_EQ(r.status, 0) << target << "\n" << r.err;
    }

    // A PWG raster sample the IPP Everywhere suite names,
    // "pwg-raster-samples-<N>dpi/<type>/<document>-<type>-<N>dpi.pwg": rendered when the printer
    // lists its resolution and type (the suite prints it then), else an empty file: ipptool reads
    // every file a suite names before it runs a test, also those of tests it skips.
    void MakeRasterSample(const std::string& folder, const std::string& sample,
                          const std::vector<int>& resolutions,
                          const std::vector<std::string>& types) {
        static const std::regex kSample(
            R"(pwg-raster-samples-(\d+)dpi/([a-z0-9-]+)/(.+)-([a-z0-9]+-\d+)-\d+dpi\.pwg)");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(sample, match, kSample)) << sample;
        const std::string target = folder + "/" + sample;
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        const int resolution = std::stoi(match[1]);
        const std::string typeName = match[2];
        const std::string document = match[3];
        const RasterType* type = nullptr;
        for (const RasterType& t : kRasterTypes) {
            type = t.file == typeName ? &t : type;
        }
        ASSERT_NE(type, nullptr) << sample;
        const bool printed =
            std::find(resolutions.begin(), resolutions.end(), resolution) != resolutions.end() &&
            std::find(types.begin(), types.end(), type->keyword) != types.end();
        if (!printed) {
            qvtest::WriteFile(target, "");
            return;
        }
        std::vector<std::string> options{"-sDEVICE=pwgraster", "-r" + std::to_string(resolution),
                                         "-dcupsColorSpace=" + std::string(type->colorSpace),
                                         "-dcupsBitsPerColor=" + std::string(type->bits),
                                         "-dFIXEDMEDIA"};
        bool firstPageOnly = true;
        if (document.ends_with("-4x6")) {
            options.insert(options.end(),
                           {"-dDEVICEWIDTHPOINTS=288", "-dDEVICEHEIGHTPOINTS=432", "-dFitPage"});
        } else {
            options.push_back(document.ends_with("-a4") ? "-sPAPERSIZE=a4" : "-sPAPERSIZE=letter");
            firstPageOnly = document.starts_with("onepage");
        }
        Render(target, options, firstPageOnly);
    }

    // The suites with the documents they name beside them (ipptool looks for a test's files in
    // the test file's folder).
    std::string MakeSuiteFolder() {
        const std::string folder = dir_.File("suites");
        std::filesystem::create_directories(folder);
        for (const char* suite : {"ipp-everywhere.test", "ipp-2.0.test", "ipp-1.1.test"}) {
            std::filesystem::copy_file(kSuites + "/" + suite, folder + "/" + suite);
        }
        for (const std::string& device : {std::string("pdfwrite"), std::string("ps2write")}) {
            const std::string ext = device == "pdfwrite" ? ".pdf" : ".ps";
            for (const std::string paper : {"a4", "letter"}) {
                Render(folder + "/document-" + paper + ext,
                       {"-sDEVICE=" + device, "-sPAPERSIZE=" + paper, "-dFIXEDMEDIA"}, false);
            }
        }
        Render(folder + "/color.jpg", {"-sDEVICE=jpeg", "-r50", "-sPAPERSIZE=a4"}, true);
        Render(folder + "/gray.jpg", {"-sDEVICE=jpeggray", "-r50", "-sPAPERSIZE=a4"}, true);

        IppPtr attrs = GetPrinterAttributes(Uri());
        EXPECT_TRUE(attrs != nullptr);
        std::vector<int> resolutions;
        if (ipp_attribute_t* attr = attrs ? ippFindAttribute(attrs.get(),
                                                             "pwg-raster-document-resolution-"
                                                             "supported",
                                                             IPP_TAG_RESOLUTION)
                                          : nullptr) {
            for (int i = 0; i < ippGetCount(attr); ++i) {
                int y = 0;
                ipp_res_t units{};
                resolutions.push_back(ippGetResolution(attr, i, &y, &units));
            }
        }
        const std::vector<std::string> types =
            attrs ? Strings(attrs.get(), "pwg-raster-document-type-supported")
                  : std::vector<std::string>{};
        EXPECT_FALSE(resolutions.empty() || types.empty());
        std::set<std::string> samples;
        std::ifstream suite(folder + "/ipp-everywhere.test");
        static const std::regex kFileLine(R"(^\s*FILE\s+(pwg-raster-samples-\S+)\s*$)");
        std::string line;
        std::smatch match;
        while (std::getline(suite, line)) {
            if (std::regex_match(line, match, kFileLine)) {
                samples.insert(match[1]);
            }
        }
        EXPECT_FALSE(samples.empty());
        for (const std::string& sample : samples) {
            MakeRasterSample(folder, sample, resolutions, types);
        }
        return folder;
    }

    // ipptool -t with every test run (-I) and a limit for each request; its results. Anything
    // ipptool itself complains of (a file it cannot read, a test it cannot parse) fails.
    std::vector<TestResult> RunSuite(const std::vector<std::string>& options,
                                     const std::string& testFile) {
        std::vector<std::string> argv{ipptool_, "-I", "-t", "-T", "60"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {Uri(), testFile});
        const qvtest::ProgramResult r = qvtest::RunProgram(argv);
        const std::vector<TestResult> results = ParseResults(r.out);
        EXPECT_FALSE(results.empty()) << testFile << " ran no test:\n" << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find("ipptool: "), std::string::npos) << r.out << r.err;
        return results;
    }

    std::vector<Job> Jobs(const char* which) const {
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                     Uri().c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, which);
        static const char* const kAttrs[] = {"job-name", "job-state", "job-state-message",
                                             "job-state-reasons"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4,
                      nullptr, kAttrs);
        IppPtr response = IppRequest(Uri(), request, server_.AdminAuth());
        std::vector<Job> jobs;
        if (!response) {
            ADD_FAILURE() << "Get-Jobs was not answered";
            return jobs;
        }
        // Each job's attributes are a group of their own; a separator or another group ends it.
        bool newJob = true;
        for (ipp_attribute_t* attr = ippFirstAttribute(response.get()); attr != nullptr;
             attr = ippNextAttribute(response.get())) {
            if (ippGetName(attr) == nullptr || ippGetGroupTag(attr) != IPP_TAG_JOB) {
                newJob = true;
                continue;
            }
            if (newJob) {
                jobs.emplace_back();
                newJob = false;
            }
            Job& job = jobs.back();
            const std::string_view name = ippGetName(attr);
            if (name == "job-name") {
                job.name = ippGetString(attr, 0, nullptr);
            } else if (name == "job-state-message") {
                job.message = ippGetString(attr, 0, nullptr);
            } else if (name == "job-state") {
                job.state = ippGetInteger(attr, 0);
            } else if (name == "job-state-reasons") {
                for (int i = 0; i < ippGetCount(attr); ++i) {
                    job.reasons.emplace_back(ippGetString(attr, i, nullptr));
                }
            }
        }
        return jobs;
    }

    // Waits until no job is pending, held or printing; false when the limit passes first.
    bool WaitUntilIdle(int limitMs) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!Jobs("not-completed").empty()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return true;
    }

    qvtest::TempDir dir_;
    AppServer server_{dir_};
    std::string ipptool_;
    std::string gs_;
};

TEST(ConformanceResults, IpptoolOutputIsReadTestByTest) {
    const std::string output =
        "\"/x/ipp-1.1.test\":\n"
        "    Get-Printer-Attributes                          [PASS]\n"
        "    Get-Job-Attributes Until Job Complete           [0001]\n"
        "    Print-Job w/job-hold-until=indefinite           [FAIL]\n"
        "        EXPECTED: job-state-reasons\n"
        "        GOT: nothing\n"
        "    Print-Job with A4 PDF [and more]                [SKIP]\n"
        "\"/x/print-job.test\":\n"
        "    Print file using Print-Job                      [FAIL]\n"
        "        status-code = client-error-bad-request\n";
    const std::vector<TestResult> results = ParseResults(output);
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].file, "/x/ipp-1.1.test");
    EXPECT_EQ(results[0].name, "Get-Printer-Attributes");
    EXPECT_EQ(results[0].verdict, "PASS");
    EXPECT_EQ(results[1].name, "Print-Job w/job-hold-until=indefinite");
    EXPECT_EQ(results[1].verdict, "FAIL");
    EXPECT_EQ(results[1].details, "        EXPECTED: job-state-reasons\n        GOT: nothing\n");
    EXPECT_EQ(results[2].name, "Print-Job with A4 PDF [and more]");
    EXPECT_EQ(results[2].verdict, "SKIP");
    EXPECT_EQ(results[3].file, "/x/print-job.test");
    EXPECT_EQ(results[3].details, "        status-code = client-error-bad-request\n");
}

TEST_F(Conformance, IpptoolSuitesPassButForPapplsOwnGaps) {
    const std::string suites = MakeSuiteFolder();
    const std::string pdf = suites + "/document-a4.pdf";
    const std::string jpeg = suites + "/color.jpg";
    const std::string pwg =
        suites + "/pwg-raster-samples-300dpi/srgb-8/onepage-a4-srgb-8-300dpi.pwg";
    ASSERT_NE(qvtest::ReadFile(pwg), "") << "the printer no longer takes 300 dpi sRGB raster";
    ASSERT_TRUE(UpForASecond());

    struct Run {
        std::vector<std::string> options;
        std::string testFile;
    };
    // IPP Everywhere takes in the IPP/2.0 suite, which takes in IPP/1.1; the IPP/1.1 suite is run
    // once more as an IPP/1.1 client, without printing its documents again. The print-job files
    // expect an idle printer (raster is refused as busy while another job prints).
    const std::vector<Run> runs = {
        {{"-V", "2.0", "-f", pdf}, suites + "/ipp-everywhere.test"},
        {{"-V", "1.1", "-f", pdf, "-d", "NOPRINT=1"}, suites + "/ipp-1.1.test"},
        {{"-f", jpeg}, kSuites + "/print-job.test"},
        {{"-f", pdf}, kSuites + "/print-job-and-wait.test"},
        {{"-f", suites + "/document-letter.pdf"}, kSuites + "/print-job-letter.test"},
        {{"-f", jpeg}, kSuites + "/print-job-media-col.test"},
        {{"-f", pwg}, kSuites + "/print-job-deflate.test"},
        {{"-f", suites + "/document-a4.ps"}, kSuites + "/print-job-gzip.test"},
        {{"-f", jpeg}, kSuites + "/print-job-hold.test"},
        {{"-f", pdf}, kSuites + "/print-job-password.test"},
        {{"-f", pdf}, kSuites + "/print-job-manual.test"},
    };
    std::set<std::string> knownSeen;
    std::set<std::string> printed;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.testFile);
        ASSERT_TRUE(WaitUntilIdle(600000)) << "jobs still not ended";
        for (const TestResult& result : RunSuite(run.options, run.testFile)) {
            if (result.verdict == "PASS" && result.name.starts_with("Print")) {
                printed.insert(result.name);
            } else if (result.verdict == "FAIL" && IsKnownFailure(result.name)) {
                knownSeen.insert(result.name);
            } else if (result.verdict == "FAIL") {
                ADD_FAILURE() << result.file << ": " << result.name << "\n" << result.details;
            }
        }
        ASSERT_TRUE(Answers(Uri())) << server_.Log();
    }
    // The documents made here were printed, not skipped.
    for (const char* test :
         {"Print-Job with A4 PDF", "Print-Job with US Letter PostScript",
          "Print-Job with Grayscale JPEG on 4x6", "Print color.jpg-4x6 @ 300dpi, sgray-8",
          "Print document-a4 @ 300dpi, srgb-8",
          "Print file using Print-Job and compression=deflate"}) {
        EXPECT_TRUE(printed.contains(test)) << "not printed: " << test;
    }
    // A gap that is gone comes off the list (and out of README).
    for (const KnownFailure& known : kKnownFailures) {
        EXPECT_TRUE(knownSeen.contains(std::string(known.test))) << "passes now: " << known.test;
    }

    // Every document the suites sent printed, or was cancelled by them. PAPPL keeps a raster
    // document it refused as busy as an aborted job with nothing but its default reason and
    // message.
    ASSERT_TRUE(WaitUntilIdle(600000)) << "jobs still not ended";
    const std::vector<Job> jobs = Jobs("completed");
    EXPECT_FALSE(jobs.empty());
    for (const Job& job : jobs) {
        const bool refusedAsBusy = job.state == IPP_JSTATE_ABORTED &&
                                   job.message == "Job aborted." &&
                                   job.reasons == std::vector<std::string>{"aborted-by-system"};
        bool known = false;
        for (const KnownAbortedJob& k : kKnownAbortedJobs) {
            known = known || (job.name == k.name && job.message == k.message);
        }
        EXPECT_TRUE(job.state != IPP_JSTATE_ABORTED || refusedAsBusy || known)
            << job.name << ": " << job.message;
    }
    EXPECT_TRUE(server_.StopWithin(10000));
}

}  // namespace
}  // namespace qvapptest
