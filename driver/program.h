// The query program's entry, shared by rknn_query and rknn_query_plain (which differ only in
// TPL_COMPARE, set by each program's main before calling it).
#pragma once

// Runs one experiment from the command line; returns the exit status.
int runQueryProgram(int argc, char** argv);
