// The program's settings record saved and put back around a test.
#pragma once

#include <gtest/gtest.h>

#include <array>

#include "param_table.h"

namespace qvtest {
// Restores everything a test may change in gRcInfo when it goes out of scope.
class RcInfoSnapshot {
  public:
    RcInfoSnapshot();
    ~RcInfoSnapshot();
    RcInfoSnapshot(const RcInfoSnapshot&) = delete;
    RcInfoSnapshot& operator=(const RcInfoSnapshot&) = delete;

  private:
    RcInfo saved_;
    std::array<Param, kParamCount> rows_;
};

// Base fixture of every test that touches gRcInfo.
class RcInfoTest : public testing::Test {
  protected:
    Param& Row(int nRow) { return gRcInfo.pParamTable[nRow]; }

  private:
    RcInfoSnapshot snapshot_;
};

}  // namespace qvtest
