// The two per-query drivers of FINCH: a timed pruning phase that builds the zone and its SR, a
// timed refinement with verification, then the record is emptied of everything but its answers.
#include "algorithms/finch/finch.h"

#include <iostream>

#include "run/experiment.h"
#include "run/query_record.h"

namespace {

void printProgress(int qID) {
  if (qID % 100 == 0) *ex().progress << "query num " << qID << std::endl;
}

}  // namespace

void FINCH_MONO(int qID) {
  printProgress(qID);
  // A candidate facility counts itself among the facilities closer to it than q, so it stays an
  // answer while fewer than k + 1 beat q; the zone is built with the same k.
  ex().k++;
  ex().p1_util.start();
  FINCH_computeSR(qID);
  ex().p1_util.stop(ex().p1_time);

  ex().p2_util.start();
  FINCH_MONO_refinement(qID);
  ex().p2_util.stop(ex().p2_time);
  ex().k--;
  resetQuery(qID);
}

void FINCH_BRNN(int qID) {
  printProgress(qID);
  ex().p1_util.start();
  FINCH_computeSR(qID);
  ex().p1_util.stop(ex().p1_time);

  ex().p2_util.start();
  FINCH_BRNN_refinement(qID);
  ex().p2_util.stop(ex().p2_time);
  resetQuery(qID);
}

void releaseFinchRecord(queryInfo& r) {
  deleteFacilityMapPoints(r.facilityMap);
  // polygon and hullPoints only borrow from hullVertices, which releases the hull's records (and
  // their points) once.
  r.polygon.clear();
  r.polygon.shrink_to_fit();
  r.hullPoints.clear();
  r.hullVertices.clear();
  r.hullVertices.shrink_to_fit();
  r.extremePoints.clear();
  r.prunedPoints.clear();
  r.vertexList.clear();
}
