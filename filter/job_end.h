// The one place where a job that has begun ends: padding, footer, spool file and exit status.
#pragma once

// Writes 5768 zero bytes through the output sink: they end a raster that stopped halfway.
void WriteNulPadding();

// Ends a job that has begun and returns its exit status. The spool file is removed. Unless the
// output has stopped, a page that stopped halfway (termination request, coder without memory)
// gets the NUL padding, and then the footer (the endJob operation) goes out and is flushed. The
// operation table is emptied. Status: the job's failure (10 lost output, 9 no memory) if any;
// else 0 after a termination request; else, after "INFO: The printer is ready to print.", the
// status of an incomplete job (1 lost pages or copies, 10 a malformed later header) or 0.
int EndStartedJob();
