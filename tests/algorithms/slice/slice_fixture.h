// The first half of a SLICE query, as the drivers run it, stopped after the filtering phase so
// that a test can look at the partitions and probe the verification and pruning tests directly.
#pragma once

#include "algorithms/slice/slice.h"
#include "run/experiment.h"
#include "run/query_record.h"

namespace rknn::testing {

// Fresh partitions and their initial bounds for query qid, as a driver sets them up (k is raised
// by the caller for the monochromatic form).
inline void initialisePartitions(int qid, int partitions, bool mono) {
  sliceRun().isSLICE = true;
  ex().isMono = mono;
  ex().pNum = partitions;
  ex().angle_range = 360.0 / partitions;
  ex().queryTable[qid]->partitions.clear();
  ex().queryTable[qid]->partitions.resize(partitions);
  sliceRun().isInitSLICE = true;
  initQuerySLICE(qid);
  sliceRun().isInitSLICE = false;
}

inline void initialiseAndFilter(int qid, int partitions, bool mono) {
  initialisePartitions(qid, partitions, mono);
  SLICE_filtering(qid);
}

inline double bound(int qid, int i) {
  return *ex().queryTable[qid]->partitions[i].upperArcs.rbegin();
}

}  // namespace rknn::testing
