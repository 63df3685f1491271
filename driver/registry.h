// The registry of algorithm numbers: one row per number with everything the programs, the tools
// and the scripts need to know of it. Nothing else decides anything from a number's digits or
// from the letters of its name; adding an algorithm is its family's folder, its rows here and, if
// it draws, its drawing layer.
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "algorithms/tpl/tpl.h"

struct queryInfo;

namespace rknn {

// mono: the answers are facilities; bi: they are users; bound: the lower-bound mode, whose answers
// are the bichromatic ones and whose pruning count is the lower bound.
enum class AlgorithmKind { Mono, Bi, Bound };

// The drawing tool's picture of a query, by the family state it shows.
enum class DrawLayer {
  Six,
  Tpl,
  Finch,
  InfZone,
  Slice,
  Rdnn,
  Voronoi,
  // ---- CSD-RkNN ----
  Csd,
  // ---- end of CSD-RkNN ----
};

struct AlgorithmRow;

// Runs query q (1..numQ) with the experiment of this thread.
using QueryDriver = void (*)(int q, const AlgorithmRow& row);
// Releases what a query of the algorithm leaves in its record (resetQuery calls it).
using RecordRelease = void (*)(queryInfo& record);
// Writes a family's own lines at the end of the report.
using ReportLines = void (*)(std::ostream& out);

// What a family reads from its row besides the driver.
struct FamilyOptions {
  TplVariant tpl;  // TPL: the variant of the number
  // SLICE: the candidates verified by the conic tests and k-th nearest searches (rows 27, 28).
  bool conicVerification = false;
};

struct AlgorithmRow {
  int number;
  const char* name;    // as the demo and the sweep show it: "SIX_MONO", "TPL_BRNN", ...
  const char* family;  // "SIX", "FINCH", "TPL", "InfZone", "SLICE", "bounds", "RdNN",
                       // "Voronoi", "CSD"
  AlgorithmKind kind;
  const char* prefix;       // result file prefix of rknn_query
  const char* plainPrefix;  // result file prefix of rknn_query_plain (no TPL comparison)
  QueryDriver driver;
  RecordRelease release;
  DrawLayer layer;
  bool readsPartitions;  // parameter 11 (SLICE partitions) changes what it does
  // The comparison counting of rknn_query adds the four TPL comparison lines to its report.
  bool reportsComparisons;
  FamilyOptions options;
  // The family's own report lines after the common ones, or null for none.
  ReportLines reportLines = nullptr;
};

// Every registered number, in the order the demo and the sweeps list them (ascending).
std::span<const AlgorithmRow> algorithmRegistry();

// The registered numbers, ascending.
std::vector<int> registeredNumbers();

// The row of `number`, or null for a number that is not registered (it then runs nothing).
const AlgorithmRow* findAlgorithm(int number);

// "mono", "bi", "bound".
const char* kindName(AlgorithmKind kind);

}  // namespace rknn
