// The statistics report of a run: times in seconds, node-read totals and per-query averages.
// Its wording and order are what the result-collecting scripts match on.
#pragma once

#include <ostream>

// Writes the report to `out` (fixed notation with 3 decimals stays set on `out`).
void printStats(std::ostream& out);
