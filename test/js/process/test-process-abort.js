'use strict';
// exit: -6
// stderr: ----- Native stack trace -----
// stderr: ----- JavaScript stack trace -----

// process.abort() prints both backtraces and dies of SIGABRT (a shell
// reports 134).

process.abort();
