/*
 * Saves gRcInfo together with the kParamCount rows its table pointer leads to, since copying the
 * record alone copies only the pointer.
 */
#include "rc_info_snapshot.h"

namespace qvtest {

RcInfoSnapshot::RcInfoSnapshot() : saved_(gRcInfo) {
    for (int i = 0; i < kParamCount; ++i) {
        rows_[i] = gRcInfo.pParamTable[i];
    }
}

RcInfoSnapshot::~RcInfoSnapshot() {
    // Goes through the saved pointer, so the rows return to the original table even if a test
    // repointed gRcInfo.
    Param* pTable = saved_.pParamTable;
    for (int i = 0; i < kParamCount; ++i) {
        pTable[i] = rows_[i];
    }
    gRcInfo = saved_;
}

}  // namespace qvtest
