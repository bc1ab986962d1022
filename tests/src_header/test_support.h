// Helpers for the settings library's tests: saved settings record, standard error write by write,
// code run in a child process.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "param_table.h"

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

// Runs fn with standard error sent to a packet socket and returns one string per write(2).
std::vector<std::string> CaptureStderrWrites(const std::function<void()>& fn);

struct ChildResult {
    int exitStatus = -1;  // -1 when the child did not exit normally
    std::string out;      // its standard output
};

// Runs fn in a child process with standard output captured; the child exits 0 when fn returns.
ChildResult RunInChild(const std::function<void()>& fn);
