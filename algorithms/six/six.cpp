// The two per-query drivers of SIX: six sectors of 60 degrees, a timed pruning phase and a timed
// refinement, then the record is emptied of everything but its answers.
#include "algorithms/six/six.h"

#include <iostream>

#include "run/query_record.h"
#include "run/run_state.h"

namespace {

// Larger than any squared distance in the unit square: a sector that has not yet seen its k
// nearest facilities prunes nothing.
constexpr double kEmptySector = 100;

// Six sectors holding only the sentinel, and the progress line of every hundredth query, written
// before the phase timers start.
void startSectors(int qid) {
  queryInfo& record = *queryTable[qid];
  record.partitions.clear();
  record.partitions.resize(kSixSectors);
  if (qid % 100 == 0) std::cout << "query num " << qid << std::endl;
  for (partitionInfo& sector : record.partitions) sector.upperArcs.insert(kEmptySector);
}

}  // namespace

void SIX_MONO(int qid) {
  angle_range = kSixSectorDegrees;
  isMono = true;
  pNum = kSixSectors;
  // The verification counts the candidate facility itself, and each sector keeps one more
  // facility, so both work with k + 1 for the length of the query.
  k = k + 1;
  startSectors(qid);

  p1_util.start();
  computeSixRegion(qid);
  p1_util.stop(p1_time);

  p2_util.start();
  SIX_MONO_Refinement(qid);
  p2_util.stop(p2_time);

  k = k - 1;
  isMono = false;
  resetQuery(qid);
}

void SIX_BRNN(int qid) {
  pNum = kSixSectors;
  angle_range = kSixSectorDegrees;
  startSectors(qid);

  p1_util.start();
  computeSixRegion(qid);
  p1_util.stop(p1_time);

  p2_util.start();
  SIX_BRNN_Refinement(qid);
  p2_util.stop(p2_time);

  resetQuery(qid);
}
