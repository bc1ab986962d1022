/*
 * Copies gRcInfo plus the rows behind its pParamTable pointer, and writes both back at
 * destruction.
 */
#include "rc_snapshot.h"

#include <algorithm>

namespace qvspool {

RcSnapshot::RcSnapshot() : info_(gRcInfo) {
    std::copy_n(gRcInfo.pParamTable, kParamCount, rows_.begin());
}

RcSnapshot::~RcSnapshot() {
    std::copy_n(rows_.begin(), kParamCount, info_.pParamTable);
    gRcInfo = info_;
}

}  // namespace qvspool
