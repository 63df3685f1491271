// The query program's entry, shared by rknn_query and rknn_query_plain (which differ only in
// TPL_COMPARE, set by each program's main before calling it), and the steps of a run that other
// programs repeat to set up the very same experiment (rknn_verify).
#pragma once

#include <string>

namespace rknn {

struct QueryParams;

// Sets the run parameters of the bound experiment from `params`.
void setRunParameters(const QueryParams& params);

// Sets the run parameters from `params`, writes the facility tree's name to standard error, opens
// and loads the tree into Ftree and builds the facility table and the query set.
void loadFacilitiesAndQueries(const QueryParams& params);

// "warning: k = ... is at least the number of facilities ...", or "" for a smaller k; the bound
// experiment's facility tree is loaded.
std::string largeKWarning();

// Writes the user tree's name to standard error; returns the name.
std::string announceUserTree(const QueryParams& params);

// Seeds the victim choice of the simulated buffer of this thread's experiment: with its
// bufferSeed when one is set, otherwise with the time.
void seedBufferVictims();

// A seed for --buffer-seed: a whole number from 0 to 4294967295; false for anything else.
bool parseBufferSeed(const std::string& text, long long& seed);

// Runs every query of the bound experiment (trees, tables and records ready), timing the loop,
// and returns the report.
std::string runQueryLoop();

// The frame of a program that takes the query program's eleven parameters: a wrong count prints
// `usageHeader` and the usage text (status 2); otherwise the parameters are parsed and checked
// and `body` runs. rknn::UsageError and rknn::InputError become one line on standard error,
// prefixed with the program's name, and the status 2 or 1.
int runWithParameters(int argc, char** argv, const char* usageHeader,
                      int (*body)(const QueryParams&));

}  // namespace rknn

// Runs one experiment from the command line (or, with --batch, a list of them); returns the exit
// status.
int runQueryProgram(int argc, char** argv);
