// Puts the process's settings record back as it was when a reader borrowed it.
#pragma once

#include <array>

#include "param_table.h"

namespace qvspool {

// The driver's readers fill the one settings record; the spooler parts read several models and
// jobs in one process, so each use restores the record afterwards.
class RcSnapshot {
  public:
    RcSnapshot();
    RcSnapshot(const RcSnapshot&) = delete;
    RcSnapshot& operator=(const RcSnapshot&) = delete;
    ~RcSnapshot();

  private:
    std::array<Param, kParamCount> rows_;
    RcInfo info_;
};

}  // namespace qvspool
