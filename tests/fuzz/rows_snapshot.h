// The rows of gRcInfo as the program starts, put back before every input.
#pragma once

#include <array>
#include <cstring>

#include "param_table.h"

namespace qvfuzz {

class RowsSnapshot {
  public:
    RowsSnapshot() : info_(gRcInfo) {
        std::memcpy(rows_.data(), gRcInfo.pParamTable, sizeof(Param) * kParamCount);
    }
    void Restore() const {
        std::memcpy(gRcInfo.pParamTable, rows_.data(), sizeof(Param) * kParamCount);
        std::memcpy(gRcInfo.szSectionName, info_.szSectionName, kNameSize);
        std::memcpy(gRcInfo.szPrinterName, info_.szPrinterName, kNameSize);
    }
    const Param& Row(int row) const { return rows_[static_cast<std::size_t>(row)]; }

  private:
    RcInfo info_;
    std::array<Param, kParamCount> rows_;
};

}  // namespace qvfuzz
