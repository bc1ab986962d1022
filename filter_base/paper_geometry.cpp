// The paper files: raster size from the paper information file, paper size from the
// PaperDimension file beside it, and which paper sizes are borderless.
#include "filter_base/paper_geometry.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "settings/error_report.h"
#include "settings/file_handle.h"
#include "settings/param_ops.h"
#include "settings/rc_file.h"
#include "settings/text_chars.h"

namespace {

constexpr std::size_t kPathLimit = 255;
constexpr std::size_t kHeaderTokenLimit = 63;
constexpr int kHeaderTokens = 4;
constexpr std::size_t kRecordKeyLimit = 1024;
constexpr std::size_t kEntryKeyLimit = 255;
constexpr int kImagingAreaNumbers = 4;
constexpr int kPaperDimensionNumbers = 2;
constexpr int kErrImagingAreaEntry = 13;
constexpr int kErrPaperDimensionEntry = 14;
constexpr std::string_view kPaperInfoMark = "paperinfij2";

// PageSize value names that the filter knows, in the printer's order; "_B" marks borderless.
constexpr std::array<std::string_view, 44> kPaperNames = {
    "A3",
    "QvA3_B_B",
    "Tabloid_S",
    "QvLedger_B_B",
    "B4_S",
    "QvB4_B_B",
    "A4",
    "QvA4_B",
    "Letter",
    "QvLetter_B",
    "Legal",
    "Folio",
    "Executive",
    "B5",
    "A5",
    "A6",
    "QvA6_B",
    "QvPostC4x6_S",
    "QvPostC4x6_B",
    "QvIndexC5x8_S",
    "QvIndexC5x8_B",
    "QvPhotoL_S",
    "QvPhotoL_B",
    "QvPhoto2L_S",
    "QvPhoto2L_B",
    "Postcard",
    "QvHagaki_B",
    "DoublePostcardRotated",
    "EnvC5",
    "EnvDL",
    "Env10",
    "EnvMonarch",
    "EnvYou4",
    "EnvChou3",
    "EnvChou4",
    "EnvKaku2",
    "Qv12cmDisc_B",
    "ISOB5",
    "TabloidExtra",
    "SuperB",
    "JISB6",
    "195x270mm",
    "IndiaLegal",
    "MexicanLegal",
};

using File = FilePtr;

// A whole token that is a decimal integer within 32 bits, stored as a 16-bit field.
bool ParseInteger(std::string_view text, std::int16_t* value) {
    // std::from_chars takes a minus sign but no plus, so a leading plus is dropped here. The
    // second test keeps "+-5" from then being read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return false;
        }
    }
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The end must be reached as well: "210mm" yields 210 but stops at the m and is refused. An
    // empty text, such as a lone "+", is refused too.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return false;
    }
    *value = static_cast<std::int16_t>(number);
    return true;
}

// A key (or an entry line) belongs to the paper size when it begins with the value name and a
// colon follows.
bool KeyMatches(std::string_view key, std::string_view valueName) {
    // The size test comes first so that the character after the name exists. For the name A4 the
    // key "A4:" matches, while "A4_B:" has an underscore where the colon must be.
    return key.size() > valueName.size() && key.substr(0, valueName.size()) == valueName &&
           key[valueName.size()] == ':';
}

// kEnd means that only whitespace was left before the end of the file, or nothing at all.
enum class Token { kRead, kEnd, kTooLong };

// The next whitespace-separated token, at most limit characters.
Token ReadToken(std::FILE* file, std::string* token, std::size_t limit) {
    int c = std::getc(file);
    while (c != EOF && IsSpace(c)) {
        c = std::getc(file);
    }
    if (c == EOF) {
        return Token::kEnd;
    }
    token->clear();
    while (c != EOF && !IsSpace(c)) {
        // The test runs before the append, so a token of exactly limit characters still passes and
        // the next character makes it too long. The stream then stands inside the token, so the
        // caller cannot go on reading records from there.
        if (token->size() == limit) {
            return Token::kTooLong;
        }
        token->push_back(static_cast<char>(c));
        c = std::getc(file);
    }
    return Token::kRead;
}

// A missing entry and a malformed one are kept apart because ReadPaperDimensions can accept the
// first but never the second.
enum class Entry { kFound, kMissing, kMalformed };

// Finds the first line of an imaging-area or paper-dimension file for the paper size and
// reads the first count numbers after its key.
Entry FindEntry(std::FILE* file, std::string_view valueName, int count, std::int16_t* numbers) {
    char line[kLineSize];
    while (ReadTextLine(line, kLineSize, file) != nullptr) {
        const std::string_view text(line);
        if (!KeyMatches(text, valueName)) {
            continue;
        }
        std::size_t position = 0;
        // Steps through the line one field at a time by moving position. At the end of the line it
        // returns an empty field, which ParseInteger refuses, so a line with too few numbers
        // counts as malformed.
        auto nextField = [&]() {
            while (position < text.size() && IsSpace(text[position])) {
                ++position;
            }
            const std::size_t start = position;
            while (position < text.size() && !IsSpace(text[position])) {
                ++position;
            }
            return text.substr(start, position - start);
        };
        // This call also moves past the key. The key runs to the first whitespace: in "A4:595 842"
        // it is "A4:595", and the first number read would be 842.
        if (nextField().size() > kEntryKeyLimit) {
            return Entry::kMalformed;
        }
        for (int index = 0; index < count; ++index) {
            if (!ParseInteger(nextField(), &numbers[index])) {
                return Entry::kMalformed;
            }
        }
        // Only the first matching line counts, and whatever follows the wanted numbers on it is
        // not looked at.
        return Entry::kFound;
    }
    return Entry::kMissing;
}

}  // namespace

int ReadPaperInfo(const char* path, FilterJob* job, const RcInfo* settings) {
    const File file(std::fopen(path, "r"));
    if (!file) {
        return PrintError(kErrOpenFile, path);
    }
    const char* valueName = GetParamValueByName("PageSize", settings);
    // The name is turned into a string_view for matching, which must not be built from a null
    // pointer.
    if (valueName == nullptr) {
        valueName = "";
    }
    std::string token;
    // The file starts with four header tokens. They must be there, but their content is not
    // checked.
    for (int index = 0; index < kHeaderTokens; ++index) {
        if (ReadToken(file.get(), &token, kHeaderTokenLimit) != Token::kRead) {
            return PrintError(kErrPaperInfoFormat, valueName);
        }
    }
    for (;;) {
        // A record is three tokens, key, width and height, and line breaks between them do not
        // matter. The end of the file is a plain "not found" only here, at a record boundary;
        // inside a record it is a format error.
        const Token key = ReadToken(file.get(), &token, kRecordKeyLimit);
        if (key == Token::kEnd) {
            return PrintError(kErrPaperInfoNotFound, valueName);
        }
        const bool matches = key == Token::kRead && KeyMatches(token, valueName);
        std::string widthToken;
        std::string heightToken;
        std::int16_t width = 0;
        std::int16_t height = 0;
        // Records of other papers are checked as well, since one missing token would shift all
        // later ones. A bad record ahead of the wanted one therefore ends the search. The || order
        // matters: width is read before height, and nothing is parsed unless both were read.
        if (key == Token::kTooLong ||
            ReadToken(file.get(), &widthToken, kRecordKeyLimit) != Token::kRead ||
            ReadToken(file.get(), &heightToken, kRecordKeyLimit) != Token::kRead ||
            !ParseInteger(widthToken, &width) || !ParseInteger(heightToken, &height)) {
            return PrintError(kErrPaperInfoFormat, valueName);
        }
        // The job is written only here, so a failed search leaves its page size as it was.
        if (matches) {
            job->pageWidth = width;
            job->pageHeight = height;
            return 0;
        }
    }
}

int ReadPaperDimensions(const char* path, FilterJob* job, const RcInfo* settings) {
    const std::string_view infoPath(path);
    if (infoPath.size() > kPathLimit) {
        return PrintError(kErrOpenFile, path);
    }
    // The two files lie beside the paper information file: in place of its name when the
    // name carries the mark, else in its directory.
    std::string_view folder = infoPath;
    // The first occurrence of the mark anywhere in the path counts, and the text before it stays
    // as a prefix: "/etc/qvpaperinfij2" gives "/etc/qvImagingArea" and "/etc/qvPaperDimension".
    if (const std::size_t mark = infoPath.find(kPaperInfoMark); mark != std::string_view::npos) {
        folder = infoPath.substr(0, mark);
    } else if (const std::size_t slash = infoPath.rfind('/'); slash != std::string_view::npos) {
        // The slash is kept because the file names are appended directly: "/etc/qv/info" gives
        // "/etc/qv/ImagingArea".
        folder = infoPath.substr(0, slash + 1);
    } else {
        // Without a slash both names are relative to the current directory.
        folder = {};
    }
    const std::string imagingPath = std::string(folder) + "ImagingArea";
    const std::string dimensionPath = std::string(folder) + "PaperDimension";
    if (imagingPath.size() > kPathLimit) {
        return PrintError(kErrOpenFile, imagingPath.c_str());
    }
    if (dimensionPath.size() > kPathLimit) {
        return PrintError(kErrOpenFile, dimensionPath.c_str());
    }

    const char* valueName = GetParamValueByName("PageSize", settings);
    if (valueName == nullptr) {
        valueName = "";
    }
    // The imaging-area numbers are only checked for form and then dropped. What is kept is whether
    // the paper has an entry there, which decides below if a missing dimension entry is an error.
    bool imagingEntry = false;
    {
        const File file(std::fopen(imagingPath.c_str(), "r"));
        if (!file) {
            return PrintError(kErrOpenFile, imagingPath.c_str());
        }
        std::array<std::int16_t, kImagingAreaNumbers> area{};
        const Entry entry = FindEntry(file.get(), valueName, kImagingAreaNumbers, area.data());
        if (entry == Entry::kMalformed) {
            return kErrImagingAreaEntry;
        }
        imagingEntry = entry == Entry::kFound;
    }

    const File file(std::fopen(dimensionPath.c_str(), "r"));
    if (!file) {
        return PrintError(kErrOpenFile, dimensionPath.c_str());
    }
    std::array<std::int16_t, kPaperDimensionNumbers> size{};
    const Entry entry = FindEntry(file.get(), valueName, kPaperDimensionNumbers, size.data());
    if (entry == Entry::kMalformed) {
        return kErrPaperDimensionEntry;
    }
    if (entry == Entry::kFound) {
        job->paperWidth = size[0];
        job->paperHeight = size[1];
        return 0;
    }
    // A paper listed in ImagingArea alone is accepted, and the job keeps the paper width and
    // height it had before the call.
    if (!imagingEntry) {
        return PrintError(kErrPaperInfoNotFound, valueName);
    }
    return 0;
}

int IsBorderlessPaper(const char* valueName) {
    if (valueName == nullptr) {
        return 0;
    }
    const std::string_view name(valueName);
    for (const std::string_view known : kPaperNames) {
        if (known == name) {
            // The name must equal a table entry before the mark is looked for, so an unlisted name
            // gives 0 even if it contains "_B". "QvA4_B" gives 1, "QvPostC4x6_S" gives 0.
            return known.find("_B") != std::string_view::npos ? 1 : 0;
        }
    }
    return 0;
}
