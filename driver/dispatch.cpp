// The algorithm table. Each algorithm family fills in its driver when it lands; until then its
// number loads everything and runs nothing, so the report shows zero counts.
#include "driver/dispatch.h"

#include "algorithms/bounds/bounds_mode.h"
#include "algorithms/finch/finch.h"
#include "algorithms/infzone/infzone.h"
#include "algorithms/six/six.h"
#include "algorithms/slice/slice.h"
#include "algorithms/tpl/tpl.h"
#include "run/experiment.h"

namespace {

// clang-format off
const AlgorithmEntry kAlgorithms[] = {
    // SIX family: SIX_MONO
    {1, "../results/SIX_MONO_", nullptr, SIX_MONO},
    // FINCH family: FINCH_MONO
    {2, "../results/FINCH_MONO_", nullptr, FINCH_MONO},
    // TPL family: TPL_MONO
    {3, "../results/TPL_MONO_", nullptr, TPL_MONO},
    // InfZone family: INFZONE_MONO
    {4, "../results/InfZone_MONO_", nullptr, INFZONE_MONO},
    // SLICE family: SLICE_MONO (reads pNum)
    {5, "../results/SLICE_MONO_", nullptr, [](int q) { SLICE_MONO(q, ex().pNum); }},
    // SIX family: SIX_BRNN
    {6, "../results/SIX_BRNN_", nullptr, SIX_BRNN},
    // FINCH family: FINCH_BRNN
    {7, "../results/FINCH_BRNN_", nullptr, FINCH_BRNN},
    // TPL family: TPL_BRNN; the comparison counting decides the prefix.
    {8, "../results/TPL_BRNN_CMP_", "../results/TPL_BRNN_OLD_", TPL_BRNN},
    // InfZone family: INFZONE_BRNN
    {9, "../results/InfZone_BRNN_", nullptr, INFZONE_BRNN},
    // SLICE family: SLICE_BRNN (reads pNum)
    {10, "../results/SLICE_BRNN_", nullptr, [](int q) { SLICE_BRNN(q, ex().pNum); }},
    // TPL family: TPL_MONO_OPT
    {12, "../results/TPL_OPT_MONO_", nullptr, TPL_MONO_OPT},
    // TPL family: TPL_BRNN_OPT
    {14, "../results/TPL_OPT_BRNN_", nullptr, TPL_BRNN_OPT},
    // TPL family: TPL_BRNN (variant chosen inside by algoNum)
    {15, "../results/TPL_OPT1_BRNN_", nullptr, TPL_BRNN},
    // TPL family: TPL_BRNN (variant chosen inside by algoNum)
    {16, "../results/TPL_OPT2_BRNN_", nullptr, TPL_BRNN},
    // Theoretical bounds mode: its per-query function runs INFZONE_BRNN under algoNum 9 and
    // then replaces the two phase counters.
    {20, "../results/Theoretical_", nullptr, THEORETICAL_BOUNDS},
};
// clang-format on

}  // namespace

const AlgorithmEntry* findAlgorithm(int algo) {
  for (const AlgorithmEntry& entry : kAlgorithms) {
    if (entry.algoNum == algo) return &entry;
  }
  return nullptr;
}

std::string resultPrefix(int algo) {
  const AlgorithmEntry* entry = findAlgorithm(algo);
  if (entry == nullptr) return "";
  if (!ex().TPL_COMPARE && entry->prefixWithoutCompare != nullptr)
    return entry->prefixWithoutCompare;
  return entry->prefix;
}

QueryDriver queryDriver(int algo) {
  const AlgorithmEntry* entry = findAlgorithm(algo);
  return entry != nullptr ? entry->driver : nullptr;
}

void runQueryStep(int q) {
  ex().bufferList.clear();
  // Looked up per query from algoNum at the start of the query: the bounds mode switches algoNum
  // to 9 while its InfZone run lasts and back to 20 before the next query.
  if (QueryDriver driver = queryDriver(ex().algoNum)) driver(q);
}
