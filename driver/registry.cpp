// The rows of the registry.
#include "driver/registry.h"

#include "algorithms/bounds/bounds_mode.h"
#include "algorithms/csd/csd.h"
#include "algorithms/finch/finch.h"
#include "algorithms/infzone/infzone.h"
#include "algorithms/rdnn/rdnn.h"
#include "algorithms/six/six.h"
#include "algorithms/slice/slice.h"
#include "algorithms/tpl/tpl.h"
#include "algorithms/voronoi/voronoi.h"
#include "run/experiment.h"

namespace rknn {

namespace {

using K = AlgorithmKind;
using L = DrawLayer;

// The variants of the TPL numbers.
constexpr TplVariant kHilbert{.hilbertOrder = true, .facilitiesUntested = false};
constexpr TplVariant kHilbertUntested{.hilbertOrder = true, .facilitiesUntested = true};
constexpr TplVariant kArrival{.hilbertOrder = false, .facilitiesUntested = false};
constexpr TplVariant kArrivalUntested{.hilbertOrder = false, .facilitiesUntested = true};
// SLICE's filtering with the conic verification.
constexpr FamilyOptions kConic{.tpl = {}, .conicVerification = true};

void six(int q, const AlgorithmRow& row) { row.kind == K::Mono ? SIX_MONO(q) : SIX_BRNN(q); }
void finch(int q, const AlgorithmRow& row) { row.kind == K::Mono ? FINCH_MONO(q) : FINCH_BRNN(q); }
void infZone(int q, const AlgorithmRow& row) {
  row.kind == K::Mono ? INFZONE_MONO(q) : INFZONE_BRNN(q);
}
void slice(int q, const AlgorithmRow& row) {
  const bool conic = row.options.conicVerification;
  row.kind == K::Mono ? SLICE_MONO(q, ex().pNum, conic) : SLICE_BRNN(q, ex().pNum, conic);
}
void tplKTrim(int q, const AlgorithmRow& row) {
  row.kind == K::Mono ? TPL_MONO(q, row.options.tpl) : TPL_BRNN(q, row.options.tpl);
}
void tplCounter(int q, const AlgorithmRow& row) {
  row.kind == K::Mono ? TPL_MONO_OPT(q, row.options.tpl) : TPL_BRNN_OPT(q, row.options.tpl);
}
void bounds(int q, const AlgorithmRow&) { THEORETICAL_BOUNDS(q); }
void rdnn(int q, const AlgorithmRow& row) { row.kind == K::Mono ? RDNN_MONO(q) : RDNN_BRNN(q); }
void voronoi(int q, const AlgorithmRow& row) { row.kind == K::Mono ? VR_MONO(q) : VR_BRNN(q); }
// ---- CSD-RkNN ----
void csd(int q, const AlgorithmRow& row) { row.kind == K::Mono ? CSD_MONO(q) : CSD_BRNN(q); }
// ---- end of CSD-RkNN ----

#define R "../results/"
// clang-format off
constexpr AlgorithmRow kRows[] = {
  // number name            family     kind      prefix                 plain prefix
  //        driver      release                        layer        partitions comparisons options
  {1,  "SIX_MONO",      "SIX",     K::Mono,  R "SIX_MONO_",      R "SIX_MONO_",
         six,        releaseSixRecord,              L::Six,      false, false, {}},
  {2,  "FINCH_MONO",    "FINCH",   K::Mono,  R "FINCH_MONO_",    R "FINCH_MONO_",
         finch,      releaseFinchRecord,            L::Finch,    false, false, {}},
  {3,  "TPL_MONO",      "TPL",     K::Mono,  R "TPL_MONO_",      R "TPL_MONO_",
         tplKTrim,   releaseTplRecord,              L::Tpl,      false, false, {kHilbert}},
  {4,  "InfZone_MONO",  "InfZone", K::Mono,  R "InfZone_MONO_",  R "InfZone_MONO_",
         infZone,    releaseInfZoneRecord,          L::InfZone,  false, false, {}},
  {5,  "SLICE_MONO",    "SLICE",   K::Mono,  R "SLICE_MONO_",    R "SLICE_MONO_",
         slice,      releaseSliceMonoRecord,        L::Slice,    true,  false, {}},
  {6,  "SIX_BRNN",      "SIX",     K::Bi,    R "SIX_BRNN_",      R "SIX_BRNN_",
         six,        releaseSixRecord,              L::Six,      false, false, {}},
  {7,  "FINCH_BRNN",    "FINCH",   K::Bi,    R "FINCH_BRNN_",    R "FINCH_BRNN_",
         finch,      releaseFinchRecord,            L::Finch,    false, false, {}},
  // The comparison counting decides the prefix.
  {8,  "TPL_BRNN",      "TPL",     K::Bi,    R "TPL_BRNN_CMP_",  R "TPL_BRNN_OLD_",
         tplKTrim,   releaseTplRecord,              L::Tpl,      false, true,  {kHilbert}},
  {9,  "InfZone_BRNN",  "InfZone", K::Bi,    R "InfZone_BRNN_",  R "InfZone_BRNN_",
         infZone,    releaseInfZoneRecord,          L::InfZone,  false, false, {}},
  {10, "SLICE_BRNN",    "SLICE",   K::Bi,    R "SLICE_BRNN_",    R "SLICE_BRNN_",
         slice,      releaseSliceBichromaticRecord, L::Slice,    true,  false, {}},
  {12, "TPL_OPT_MONO",  "TPL",     K::Mono,  R "TPL_OPT_MONO_",  R "TPL_OPT_MONO_",
         tplCounter, releaseTplRecord,              L::Tpl,      false, false, {kArrival}},
  {14, "TPL_OPT_BRNN",  "TPL",     K::Bi,    R "TPL_OPT_BRNN_",  R "TPL_OPT_BRNN_",
         tplCounter, releaseTplRecord,              L::Tpl,      false, false, {kArrivalUntested}},
  {15, "TPL_OPT1_BRNN", "TPL",     K::Bi,    R "TPL_OPT1_BRNN_", R "TPL_OPT1_BRNN_",
         tplCounter, releaseTplRecord,              L::Tpl,      false, false, {kArrival}},
  {16, "TPL_OPT2_BRNN", "TPL",     K::Bi,    R "TPL_OPT2_BRNN_", R "TPL_OPT2_BRNN_",
         tplKTrim,   releaseTplRecord,              L::Tpl,      false, false, {kHilbertUntested}},
  // InfZone's bichromatic answers, then the nodes any verification of them must read.
  {20, "Theoretical",   "bounds",  K::Bound, R "Theoretical_",   R "Theoretical_",
         bounds,     releaseInfZoneRecord,          L::InfZone,  false, false, {}},
  // Every point's k-th nearest facility distance precomputed once, then one descent per query.
  {21, "RdNN_MONO",     "RdNN",    K::Mono,  R "RdNN_MONO_",     R "RdNN_MONO_",
         rdnn,       releaseRdnnRecord,             L::Rdnn,     false, false, {}, printRdnnReport},
  {22, "RdNN_BRNN",     "RdNN",    K::Bi,    R "RdNN_BRNN_",     R "RdNN_BRNN_",
         rdnn,       releaseRdnnRecord,             L::Rdnn,     false, false, {}, printRdnnReport},
  // The VoR-tree: the facility tree plus its Voronoi file (made on first need); a six-sector
  // filter expanding along Voronoi neighbours, each candidate verified by VR-kNN.
  {23, "VR_MONO",       "Voronoi", K::Mono,  R "VR_MONO_",       R "VR_MONO_",
         voronoi,    releaseVoronoiRecord,          L::Voronoi,  false, false, {}, printVoronoiReport},
  {24, "VR_BRNN",       "Voronoi", K::Bi,    R "VR_BRNN_",       R "VR_BRNN_",
         voronoi,    releaseVoronoiRecord,          L::Voronoi,  false, false, {}, printVoronoiReport},
  // ---- CSD-RkNN: conic-section verification on the facilities' Voronoi neighbourhood ---------
  {25, "CSD_MONO",      "CSD",     K::Mono,  R "CSD_MONO_",      R "CSD_MONO_",
         csd,        releaseCsdRecord,              L::Csd,      false, false, {}, printCsdReport},
  {26, "CSD_BRNN",      "CSD",     K::Bi,    R "CSD_BRNN_",      R "CSD_BRNN_",
         csd,        releaseCsdRecord,              L::Csd,      false, false, {}, printCsdReport},
  // ---- end of CSD-RkNN ----------------------------------------------------------------------
  // ---- Conic verification on SLICE's candidates (CSD-RkNN's verification, SLICE's filtering) --
  {27, "SLICE_CONIC_MONO", "SLICE", K::Mono, R "SLICE_CONIC_MONO_", R "SLICE_CONIC_MONO_",
         slice,      releaseSliceMonoRecord,        L::Slice,    true,  false, kConic,
         printSliceConicReport},
  {28, "SLICE_CONIC_BRNN", "SLICE", K::Bi,   R "SLICE_CONIC_BRNN_", R "SLICE_CONIC_BRNN_",
         slice,      releaseSliceBichromaticRecord, L::Slice,    true,  false, kConic,
         printSliceConicReport},
  // ---- end of the SLICE conic rows ----------------------------------------------------------
};
// clang-format on
#undef R

}  // namespace

std::span<const AlgorithmRow> algorithmRegistry() { return kRows; }

std::vector<int> registeredNumbers() {
  std::vector<int> numbers;
  for (const AlgorithmRow& row : kRows) numbers.push_back(row.number);
  return numbers;
}

const AlgorithmRow* findAlgorithm(int number) {
  for (const AlgorithmRow& row : kRows) {
    if (row.number == number) return &row;
  }
  return nullptr;
}

const char* kindName(AlgorithmKind kind) {
  switch (kind) {
    case AlgorithmKind::Mono: return "mono";
    case AlgorithmKind::Bi: return "bi";
    case AlgorithmKind::Bound: return "bound";
  }
  return "";
}

}  // namespace rknn
