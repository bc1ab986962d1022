// qvppdgen [-o <file>] <printers root> <model> [<printers root named in the PPD>]: writes the
// model's PPD to the file or to standard output. The last argument is where the installed filter
// will find the model, when that differs from where the data is read now.
#include <cstdio>
#include <cstring>
#include <string>

#include "cups/ppd_writer.h"
#include "spool_common/model_data.h"

namespace {

constexpr char kUsage[] =
    "usage: qvppdgen [-o <file>] <printers root> <model> [<printers root named in the PPD>]\n";

bool WriteAll(std::FILE* file, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* output = nullptr;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-o") == 0) {
        output = argv[2];
        first = 3;
    }
    const int rest = argc - first;
    if (rest < 2 || rest > 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    qvspool::ModelData data;
    std::string error;
    if (qvspool::LoadModelData(argv[first], argv[first + 1], data, error) != 0) {
        std::fprintf(stderr, "qvppdgen: %s\n", error.c_str());
        return 1;
    }
    const std::string ppd = qvcups::MakePpd(data, rest == 3 ? argv[first + 2] : argv[first]);
    if (output == nullptr) {
        if (!WriteAll(stdout, ppd)) {
            std::fputs("qvppdgen: cannot write the PPD\n", stderr);
            return 1;
        }
        return 0;
    }
    // A complete file or none: written beside the target, then renamed over it.
    const std::string temporary = std::string(output) + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    const bool written = file != nullptr && WriteAll(file, ppd);
    if (file != nullptr && std::fclose(file) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "qvppdgen: cannot write %s\n", output);
        return 1;
    }
    if (!written || std::rename(temporary.c_str(), output) != 0) {
        std::remove(temporary.c_str());
        std::fprintf(stderr, "qvppdgen: cannot write %s\n", output);
        return 1;
    }
    return 0;
}
