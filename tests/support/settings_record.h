// A fresh settings record for every test: the record is a value, so nothing is shared between
// tests and nothing has to be put back.
#pragma once

#include <gtest/gtest.h>

#include "settings/param_table.h"

namespace qvtest {

class RcInfoTest : public testing::Test {
  protected:
    Param& Row(int nRow) { return rc_.pParamTable[nRow]; }

    RcInfo rc_;
};

}  // namespace qvtest
