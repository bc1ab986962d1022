// What went wrong in the job so far; the job's end turns it into the exit status.
#pragma once

// Records a failure that stops the job (10: a write failed, 9: no memory for the coder); the
// first one recorded wins. Reports nothing (the caller has reported it).
void RecordJobFailure(int status);

// 0 while the job is sound; otherwise the status recorded by RecordJobFailure.
int JobFailureStatus();

// Records that part of the job did not reach the printer although the job goes on or ends with
// its footer (a lost page or copy: 1; a malformed later page header: 10). The last one recorded
// wins. Reports nothing.
void RecordIncompleteJob(int status);

// 0 when every page and copy was printed; otherwise the status of RecordIncompleteJob.
int IncompleteJobStatus();

// Forgets both records; called at the start of every job.
void ClearJobOutcome();
