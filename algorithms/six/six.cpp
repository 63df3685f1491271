// The two per-query drivers of SIX: six sectors of 60 degrees, a timed pruning phase and a timed
// refinement, then the record is emptied of everything but its answers.
#include "algorithms/six/six.h"

#include <iostream>

#include "run/experiment.h"
#include "run/query_record.h"

namespace {

// Larger than any squared distance in the unit square: a sector that has not yet seen its k
// nearest facilities prunes nothing.
constexpr double kEmptySector = 100;

// Six sectors holding only the sentinel, and the progress line of every hundredth query, written
// before the phase timers start.
void startSectors(int qid) {
  queryInfo& record = *ex().queryTable[qid];
  record.partitions.clear();
  record.partitions.resize(kSixSectors);
  if (qid % 100 == 0) *ex().progress << "query num " << qid << std::endl;
  for (partitionInfo& sector : record.partitions) sector.upperArcs.insert(kEmptySector);
}

}  // namespace

void SIX_MONO(int qid) {
  ex().angle_range = kSixSectorDegrees;
  ex().isMono = true;
  ex().pNum = kSixSectors;
  // The verification counts the candidate facility itself, and each sector keeps one more
  // facility, so both work with k + 1 for the length of the query.
  ex().k = ex().k + 1;
  startSectors(qid);

  ex().p1_util.start();
  computeSixRegion(qid);
  ex().p1_util.stop(ex().p1_time);

  ex().p2_util.start();
  SIX_MONO_Refinement(qid);
  ex().p2_util.stop(ex().p2_time);

  ex().k = ex().k - 1;
  ex().isMono = false;
  resetQuery(qid);
}

void SIX_BRNN(int qid) {
  ex().pNum = kSixSectors;
  ex().angle_range = kSixSectorDegrees;
  startSectors(qid);

  ex().p1_util.start();
  computeSixRegion(qid);
  ex().p1_util.stop(ex().p1_time);

  ex().p2_util.start();
  SIX_BRNN_Refinement(qid);
  ex().p2_util.stop(ex().p2_time);

  resetQuery(qid);
}

void releaseSixRecord(queryInfo& r) {
  deleteFacilityMapPoints(r.facilityMap);
  r.partitions.clear();
  r.partitions.shrink_to_fit();
}
