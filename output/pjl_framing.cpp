// The PJL wrapping of a job: the header with the job's settings before the raster stream, and
// the footer after it.
#include "output/pjl_framing.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "filter_base/output_sink.h"
#include "filter_base/paper_geometry.h"
#include "output/job_setting_log.h"
#include "output/paper_codes.h"
#include "settings/param_ops.h"
#include "settings/param_table.h"
#include "settings/table_lookup.h"

namespace {

// Universal Exit Language: ESC %-12345X.
constexpr std::string_view kUel{"\x1B%-12345X", 9};

// The keyword carries its own line end, so it completes the line that StartJob opens with "@PJL
// SET PAPER=". A new row without "\n" would run into the margin lines that follow.
struct PaperKeyword {
    std::int16_t paperCode;
    std::string_view keyword;
};

// PAPER keyword by paper code; borderless variants share the code.
constexpr PaperKeyword kPaperKeywords[] = {
    {paper::kLegal, "LEGAL\n"},
    {paper::kExecutive, "EXECUTIVE\n"},
    {paper::kA4, "A4\n"},
    {paper::kA5, "A5\n"},
    {paper::kIsoB5, "B5\n"},
    {paper::kFolio, "FOLIO\n"},
    {paper::kEnvCom10, "COM10\n"},
    {paper::kEnvDL, "DL\n"},
    {paper::kEnvC5, "C5\n"},
    {paper::kJisB5, "JISB5\n"},
    {paper::kEnvMonarch, "MONARCH\n"},
    {paper::kPostcard, "POSTCARD\n"},
    {paper::kJisB6, "JISB6\n"},
    {paper::kA6, "A6\n"},
    {paper::kEnvChou3, "JENVCHOU3\n"},
    {paper::k270mm, "A4LONG\n"},
    {paper::kRoc16K, "ROC16K\n"},
    {paper::k16K184x260, "SIXTEENK184X260\n"},
    {paper::k16K195x270, "SIXTEENK195X270\n"},
    {paper::kMexicanLegal, "MEXICANLEGAL\n"},
    {paper::kIndiaLegal, "INDIALEGAL\n"},
    {paper::kEnvChou4, "JENVCHOU4\n"},
    {paper::kDoublePostcard, "WPOSTCARD\n"},
    {paper::kEnvYou4, "ENVYOU4\n"},
    {paper::k4x6, "P4X6\n"},
    {paper::k5x8, "P5X8\n"},
    {paper::k3_5x5, "LBAN\n"},
    {paper::k5x7, "2LBAN\n"},
    {paper::k3x5, "P3X5\n"},
    {paper::kEnvYou2, "ENVYOU2\n"},
};
// Stands in for every paper code without a row above, so an unknown code still gives a complete
// PAPER line.
constexpr std::string_view kOtherPaperKeyword = "LETTER\n";

using MarginLines = std::array<std::string_view, 5>;

// Borderless and margin lines; the borderless order differs from the other two.
// clang-format off
constexpr MarginLines kBorderlessMargins = {
    "@PJL SET BORDERLESS=ON\n",
    "@PJL SET JTTOPMARGIN=0\n",
    "@PJL SET JTLEFTMARGIN=0\n",
    "@PJL SET JTRIGHTMARGIN=0\n",
    "@PJL SET JTBOTMARGIN=0\n",
};
constexpr MarginLines kEnvelopeMargins = {
    "@PJL SET BORDERLESS=OFF\n",
    "@PJL SET JTTOPMARGIN=1200\n",
    "@PJL SET JTBOTMARGIN=1200\n",
    "@PJL SET JTLEFTMARGIN=300\n",
    "@PJL SET JTRIGHTMARGIN=300\n",
};
constexpr MarginLines kSheetMargins = {
    "@PJL SET BORDERLESS=OFF\n",
    "@PJL SET JTTOPMARGIN=300\n",
    "@PJL SET JTBOTMARGIN=300\n",
    "@PJL SET JTLEFTMARGIN=300\n",
    "@PJL SET JTRIGHTMARGIN=300\n",
};
// clang-format on
constexpr std::int16_t kEnvelopePaperCodes[] = {
    paper::kEnvCom10, paper::kEnvDL,    paper::kEnvC5,   paper::kEnvMonarch,
    paper::kEnvChou3, paper::kEnvChou4, paper::kEnvYou4, paper::kEnvYou2};

struct MediaKeyword {
    std::int16_t mediaType;
    std::string_view keyword;
};

// MEDIATYPE keyword by media type.
constexpr MediaKeyword kMediaKeywords[] = {
    {1, "THIN\n"},
    {2, "THICK\n"},
    {3, "THICK2\n"},
    {5, "RECYCLED\n"},
    {6, "BOND\n"},
    {7, "ENVELOPES\n"},
    {8, "ENVTHIN\n"},
    {9, "ENVTHICK\n"},
    {10, "POSTCARD\n"},
    {11, "LABEL\n"},
    {12, "GLOSSY\n"},
    {13, "INKJET\n"},
    {14, "IJHAGAKICOM\n"},
    {15, "GLOSSYHAGAKICOM\n"},
    {16, "PLAINHAGAKICOM\n"},
    {17, "IJHAGAKIADDR\n"},
    {18, "GLOSSYHAGAKIADDR\n"},
    {19, "PLAINHAGAKIADDR\n"},
};
// Covers the media types without a row: 4, for instance, lies in the gap between THICK2 and
// RECYCLED and is sent as REGULAR.
constexpr std::string_view kOtherMediaKeyword = "REGULAR\n";

struct PaperSource {
    std::int16_t inputSlot;
    std::string_view feedLine;
    std::string_view trayKeyword;  // empty: no SOURCETRAY line
};

// Paper source by input slot; manual feed names no tray.
constexpr PaperSource kPaperSources[] = {
    {1, "@PJL SET MANUALFEED=OFF\n", "TRAY1\n"}, {2, "@PJL SET MANUALFEED=OFF\n", "TRAY2\n"},
    {3, "@PJL SET MANUALFEED=OFF\n", "TRAY3\n"}, {6, "@PJL SET MANUALFEED=OFF\n", "MPTRAY\n"},
    {7, "@PJL SET MANUALFEED=ON\n", ""},
};
// The 0 here is not matched against anything; the row is what PaperSourceOf returns when the
// lookup fails. Slot 4 or 5, for example, gives MANUALFEED=OFF and SOURCETRAY=AUTO.
constexpr PaperSource kOtherPaperSource = {0, "@PJL SET MANUALFEED=OFF\n", "AUTO\n"};

// The log line is never longer than this.
constexpr std::size_t kJobSettingLogBound = 38;

// The length is passed along, so the text needs no terminating zero and may be a slice of a
// buffer.
void Put(std::string_view text) {
    WriteOutput(text.data(), text.size());
}

// An environment variable with an empty value counts as unset.
std::string_view Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string_view(value) : std::string_view();
}

// Control bytes would break the PJL line; double quotes would end the quoted name early.
std::string Clean(std::string_view text, bool dropQuotes) {
    std::string cleaned;
    cleaned.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, the bytes of a UTF-8 character above 0x7F would compare as
        // negative and be dropped as control bytes; the cast keeps them.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || (dropQuotes && c == '"')) {
            continue;
        }
        cleaned.push_back(c);
    }
    return cleaned;
}

// Printers (and the job inspector) take PJL lines of limited length; a name is cut to 255 bytes,
// never inside a UTF-8 character.
constexpr std::size_t kMaxNameBytes = 255;

// Cleaning comes before measuring, so dropped bytes do not count towards the limit.
std::string CleanName(std::string_view text) {
    std::string name = Clean(text, true);
    if (name.size() > kMaxNameBytes) {
        // name[cut] is the first byte to go. If it is a continuation byte, the cut would split a
        // character, so it moves back to the lead byte. With a four-byte character at 253 to 256,
        // cut goes 255, 254, 253 and the name keeps 253 bytes. On malformed text the loop stops at
        // 252.
        std::size_t cut = kMaxNameBytes;
        // A character has at most three continuation bytes.
        while (cut > kMaxNameBytes - 3 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name.resize(cut);
    }
    return name;
}

// The line end is a parameter because the header lines close with "\n" and the footer line with
// "\r\n".
void PutQuotedLine(std::string_view prefix, std::string_view text, std::string_view end) {
    Put(prefix);
    Put("\"");
    // The cleaned string is a temporary that lives until this statement ends, long enough for Put
    // to write from its view.
    Put(CleanName(text));
    Put("\"");
    Put(end);
}

std::string_view PaperKeywordOf(std::int16_t paperCode) {
    const PaperKeyword* row = FindRow(kPaperKeywords, &PaperKeyword::paperCode, paperCode);
    return row != nullptr ? row->keyword : kOtherPaperKeyword;
}

// Borderless is tested first, so it wins over the envelope margins when both apply. The returned
// reference is to a constant table and never dangles.
const MarginLines& MarginLinesOf(std::int16_t borderless, std::int16_t paperCode) {
    if (borderless != 0) {
        return kBorderlessMargins;
    }
    for (const std::int16_t envelope : kEnvelopePaperCodes) {
        if (envelope == paperCode) {
            return kEnvelopeMargins;
        }
    }
    return kSheetMargins;
}

std::string_view MediaKeywordOf(std::int16_t mediaType) {
    const MediaKeyword* row = FindRow(kMediaKeywords, &MediaKeyword::mediaType, mediaType);
    return row != nullptr ? row->keyword : kOtherMediaKeyword;
}

const PaperSource& PaperSourceOf(std::int16_t inputSlot) {
    const PaperSource* row = FindRow(kPaperSources, &PaperSource::inputSlot, inputSlot);
    return row != nullptr ? *row : kOtherPaperSource;
}

// Only 0 and 2 are told apart; 1 and any unexpected value print as NORMAL.
std::string_view PrintQualityLine(std::int16_t resolution) {
    switch (resolution) {
        case 0:
            return "@PJL SET PRINTQUALITY=DRAFT\n";
        case 2:
            return "@PJL SET PRINTQUALITY=HIGH\n";
        default:
            return "@PJL SET PRINTQUALITY=NORMAL\n";
    }
}

}  // namespace

// The order of the writes is the order of the bytes in the job: all PJL lines must be out before
// ENTER LANGUAGE, and the raster sync word directly after it. Both job and page must be non-null,
// as they are used without a check.
int StartJob(FilterJob* job, PageState* page) {
    const char* pageSizeName = GetParamValueByName("PageSize", &job->settings);
    // A missing PageSize is passed on as an empty name rather than as a null pointer.
    const auto borderless =
        static_cast<std::int16_t>(IsBorderlessPaper(pageSizeName != nullptr ? pageSizeName : ""));
    const std::string_view password = Environment("PASSWORD");
    const std::string_view owner = Environment("OWNER");
    const std::string_view title = Environment("TITLE");

    // The exit sequence ends whatever language the printer was in, so that the lines after it are
    // read as PJL.
    Put(kUel);
    Put("@PJL \n");
    // A password turns the job into a stored private one with that password as its key; without
    // one, HOLD=OFF is sent explicitly.
    if (!password.empty()) {
        Put("@PJL SET HOLD=STORE\n");
        Put("@PJL SET HOLDTYPE=PRIVATE\n");
        Put("@PJL SET HOLDKEY=");
        // This value stands without quotes, so double quotes in the password are kept and only
        // control bytes are dropped.
        Put(Clean(password, false));
        Put("\n");
    } else {
        Put("@PJL SET HOLD=OFF\n");
    }
    if (!owner.empty()) {
        PutQuotedLine("@PJL SET USERNAME=", owner, "\n");
    }
    if (!title.empty()) {
        PutQuotedLine("@PJL SET JOBNAME=", title, "\n");
    }
    if (!owner.empty()) {
        PutQuotedLine("@PJL SET LOGINUSER=", owner, "\n");
    }
    // JOB is sent only when there is a title, under the same condition as EOJ in EndJob. Change
    // both together, or the printer gets one without the other.
    if (!title.empty()) {
        PutQuotedLine("@PJL JOB NAME=", title, "\n");
    }
    Put("@PJL SET STRINGCODESET=UTF8");
    Put("\n");
    Put("@PJL SET PAPER=");
    Put(PaperKeywordOf(job->paperCode));
    for (const std::string_view line : MarginLinesOf(borderless, job->paperCode)) {
        Put(line);
    }
    Put(job->colorMode == 0 ? "@PJL SET RENDERMODE=GRAYSCALE\n" : "@PJL SET RENDERMODE=COLOR\n");
    Put(PrintQualityLine(job->resolution));
    // Values 1 and 2 both switch duplex on; this line does not tell them apart.
    Put(job->duplex == 1 || job->duplex == 2 ? "@PJL SET DUPLEX=ON\n" : "@PJL SET DUPLEX=OFF\n");
    Put("@PJL SET MEDIATYPE=");
    Put(MediaKeywordOf(job->mediaType));
    const PaperSource& source = PaperSourceOf(job->inputSlot);
    Put(source.feedLine);
    // Slot 7 has an empty tray keyword: it sends MANUALFEED=ON and no SOURCETRAY line.
    if (!source.trayKeyword.empty()) {
        Put("@PJL SET SOURCETRAY=");
        Put(source.trayKeyword);
    }
    Put("@PJL JOBSETTINGLOG DRIVER=");
    std::array<char, kJobSettingLogBound> log{};
    const std::size_t logLength = GetJobSettingLog(job, borderless, log.data(), log.size());
    // A reported length above 38 is held to the buffer size, so the view never reaches past the
    // array.
    Put(std::string_view(log.data(), logLength < log.size() ? logLength : log.size()));
    Put("\n");
    Put("@PJL SET FIDELITY=TRUE\n");
    // From the newline on, the printer reads raster data, so no further PJL may be written until
    // the next exit sequence.
    Put("@PJL ENTER LANGUAGE=PWGRASTER\n");
    // The sync word that opens a PWG raster stream; it is written once per job, not per page.
    Put("RaS2");

    // Every page is read and sent as one band.
    page->bandHeight = job->pageHeight;
    if (page->work != nullptr) {
        page->work->pageHeaderCount = 0;
    }
    return 0;
}

// The first exit sequence ends the raster data so that EOJ is read as PJL, and the second ends the
// PJL part. Without a title the two follow each other directly.
int EndJob() {
    const std::string_view title = Environment("TITLE");
    Put(kUel);
    if (!title.empty()) {
        PutQuotedLine("@PJL EOJ NAME=", title, "\r\n");
    }
    Put(kUel);
    return 0;
}
