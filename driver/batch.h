// The batch form of the query program: a list of experiments, each the usual eleven parameters,
// run in one process on a pool of threads. Each tree is loaded once for all the experiments that
// use it, and each experiment writes the very result file its own run of the program would write.
//
//   rknn_query --batch LIST [--jobs N] [--buffer-seed N]
//
// A line of LIST holds the eleven parameters separated by white space, optionally preceded by a
// folder and a tab: the experiment then runs as if started in that folder (its ../RTrees/...,
// ./query and ../results/... start there). Empty lines and lines starting with # are skipped.
// For each experiment one line goes to standard output when it ends, in the order they end:
//   <line number> TAB ok TAB <result file>
//   <line number> TAB failed TAB <the problem>
// and a failure is also one line on standard error. A bad line fails alone, a missing tree fails
// only the experiments that need it; the exit status is 1 when any experiment failed.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "driver/params.h"

namespace rknn {

struct BatchExperiment {
  int line = 0;        // in the list, from 1
  std::string folder;  // empty: the working folder
  QueryParams params;
};

// The experiments of a list; each bad line is one entry of `bad` ("<line>: <problem>"), and the
// other lines still count.
std::vector<BatchExperiment> readBatchList(std::istream& in,
                                           std::vector<std::pair<int, std::string>>& bad);

// Runs the experiments, `jobs` at a time, with the comparison switch `tplCompare` (the program's)
// and the buffer's seed (-1: the clock), and reports each as the header says, to `out` and `err`
// (the list's name leads the error lines). Returns the number of experiments that failed.
int runBatch(const std::vector<BatchExperiment>& experiments, int jobs, bool tplCompare,
             const std::string& listName, std::ostream& out, std::ostream& err,
             long long bufferSeed = -1);

// The threads this process may run on (its CPU affinity), at least 1.
int availableCpus();

// `rknn_query --batch LIST [--jobs N] [--buffer-seed N]`, its options read by the query program:
// runs the list's experiments on `jobs` threads, the simulated buffers seeded with bufferSeed
// (-1: from the clock). Returns the exit status.
int runBatchProgram(const std::string& listName, int jobs, long long bufferSeed);

}  // namespace rknn
