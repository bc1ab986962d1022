/*
 * Keeps two separate statuses: a failure is stored only over 0, so the first one stays, while each
 * incomplete status overwrites the last.
 */
#include "filter_base/job_outcome.h"

namespace {

int failureStatus = 0;
int incompleteStatus = 0;

}  // namespace

void RecordJobFailure(int status) {
    if (failureStatus == 0) {
        failureStatus = status;
    }
}

int JobFailureStatus() {
    return failureStatus;
}

void RecordIncompleteJob(int status) {
    incompleteStatus = status;
}

int IncompleteJobStatus() {
    return incompleteStatus;
}

void ClearJobOutcome() {
    failureStatus = 0;
    incompleteStatus = 0;
}
