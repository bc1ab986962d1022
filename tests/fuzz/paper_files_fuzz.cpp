// The paper files: paper information, ImagingArea and PaperDimension, read for a paper size the
// input chooses. Invariants: only the documented results, and a raster size is taken only from
// a record of the chosen paper.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "filter_base/filter_job.h"
#include "filter_base/paper_geometry.h"
#include "settings/error_report.h"
#include "settings/param_table.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

// The reader finds ImagingArea and PaperDimension by the paper information file's name.
class PaperFolder {
  public:
    PaperFolder() {
        // Memory-backed where there is such a folder: the files are rewritten for every input.
        const char* tmp = std::getenv("TMPDIR");
        std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
        // A writable /dev/shm wins even when TMPDIR is set.
        if (access("/dev/shm", W_OK) == 0) {
            base = "/dev/shm";
        }
        std::string pattern = base + "/qvfuzz-paper-XXXXXX";
        // mkdtemp fills in the X characters in place, so pattern becomes the name of a new folder
        // that no other process shares by accident.
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        folder_ = pattern;
    }
    ~PaperFolder() {
        // rmdir removes only an empty folder, so this list must name every file that Write
        // creates.
        for (const char* name : {"paperinfij2", "ImagingArea", "PaperDimension"}) {
            unlink(File(name).c_str());
        }
        rmdir(folder_.c_str());
    }
    std::string File(const char* name) const { return folder_ + "/" + name; }
    void Write(const char* name, const std::string& bytes) const {
        std::FILE* file = std::fopen(File(name).c_str(), "wb");
        // fclose belongs to the check because buffered bytes may reach the file only then. Opening
        // with "wb" has already emptied the file, so a shorter input leaves no tail of the
        // previous one.
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            std::fclose(file) != 0) {
            std::perror("paper file");
            std::abort();
        }
    }

  private:
    std::string folder_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The folder is made once per process and its three files are overwritten for each input.
    static const PaperFolder folder;
    RcInfo record;
    FuzzedDataProvider input(data, size);
    const Param& pageSize = record.pParamTable[kRowPageSize];
    // Both bounds are inclusive: a row of 5 items gives 0 to 4. The row needs at least one item.
    const int item = input.ConsumeIntegralInRange<int>(0, pageSize.nItemCount - 1);
    record.pParamTable[kRowPageSize].nIndex = static_cast<std::int16_t>(item);
    const std::string name = pageSize.ppszValue[item];
    // The provider takes the integer above from the end of the data and these strings from the
    // front. A backslash followed by another character ends a string early, which lets an input
    // divide its bytes among the three files.
    const std::string info = input.ConsumeRandomLengthString(4096);
    const std::string area = input.ConsumeRandomLengthString(4096);
    const std::string dimension = input.ConsumeRemainingBytesAsString();
    // All three files are written before the first read, since only the paper information path is
    // passed on and the others are found from it.
    folder.Write("paperinfij2", info);
    folder.Write("ImagingArea", area);
    folder.Write("PaperDimension", dimension);

    // Starting from zeros makes a nonzero size below proof that the reader set it.
    FilterJob job{};
    const std::string infoPath = folder.File("paperinfij2");
    const int infoResult = ReadPaperInfo(infoPath.c_str(), &job, &record);
    qvfuzz::Check(
        infoResult == 0 || infoResult == kErrPaperInfoFormat || infoResult == kErrPaperInfoNotFound,
        "ReadPaperInfo gives 0, 6 or 7");
    if (infoResult == 0) {
        // This is a necessary condition only: for an item named A4, the text "A4:" must occur
        // somewhere in the file.
        qvfuzz::Check(info.find(name + ":") != std::string::npos,
                      "a raster size comes from a record of the chosen paper");
    } else {
        qvfuzz::Check(job.pageWidth == 0 && job.pageHeight == 0,
                      "a failed read sets no raster size");
    }

    // A second zeroed job keeps the result of ReadPaperInfo out of the check on the paper size.
    FilterJob sized{};
    const int dimensionResult = ReadPaperDimensions(infoPath.c_str(), &sized, &record);
    qvfuzz::Check(dimensionResult == 0 || dimensionResult == kErrPaperInfoNotFound ||
                      dimensionResult == 13 || dimensionResult == 14,
                  "ReadPaperDimensions gives 0, 7, 13 or 14");
    // One nonzero side is enough to demand success, so a failing read that sets a size is caught
    // too. Success with both sides 0 passes.
    if (sized.paperWidth != 0 || sized.paperHeight != 0) {
        qvfuzz::Check(dimensionResult == 0 && dimension.find(name + ":") != std::string::npos,
                      "a paper size comes from an entry of the chosen paper");
    }
    return 0;
}
