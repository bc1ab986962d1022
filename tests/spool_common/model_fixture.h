// A printers root in a scratch folder holding a copy of the sample model.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace qvtest {

class ModelRoot {
  public:
    ModelRoot() {
        std::filesystem::create_directories(inf());
        for (const char* name :
             {"qvpw5100func", "qvpw5100rc", "paperinfij2", "ImagingArea", "PaperDimension"}) {
            std::filesystem::copy_file(std::string(QV_SOURCE_DATA_DIR) + "/pw5100/" + name,
                                       inf() + "/" + name);
        }
    }
    const std::string& root() const { return dir_.path(); }
    std::string inf() const { return dir_.path() + "/pw5100/inf"; }

  private:
    TempDir dir_;
};

}  // namespace qvtest
