// The algorithm table of the query program: for every algorithm number, the prefix of the result
// file name and the per-query driver that runs one query (ending with resetQuery).
#pragma once

#include <string>

// Runs query q (1..numQ) with the current run state.
using QueryDriver = void (*)(int q);

struct AlgorithmEntry {
  int algoNum;
  const char* prefix;                // result file prefix
  const char* prefixWithoutCompare;  // prefix when TPL_COMPARE is off; null: same as `prefix`
  QueryDriver driver;                // null: the number runs nothing (yet)
};

// The table entry of `algo`, or null for numbers that run nothing and carry no prefix.
const AlgorithmEntry* findAlgorithm(int algo);

// The result file prefix of `algo` under the current TPL_COMPARE; empty for numbers outside the
// table, whose result file is then written to the working directory.
std::string resultPrefix(int algo);

// The per-query driver of `algo`; null when nothing runs for it.
QueryDriver queryDriver(int algo);

// One step of the query loop for query q: empties the simulated buffer and runs the driver that
// algoNum selects, if any.
void runQueryStep(int q);
