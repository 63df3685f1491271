// SLICE's partition bookkeeping on the query record: the per-query initial bounds, the angles
// between a facility and a partition, and offering a facility's arcs to the partitions it can
// affect (the steps themselves are in slice_engine.h).
#include "algorithms/slice/slice.h"
#include "algorithms/slice/slice_engine.h"
#include "algorithms/slice/slice_views.h"
#include "run/experiment.h"
#include "run/query_record.h"

using slice_detail::RecordView;

int slicePartitionOf(double angle) { return slice_detail::partitionOf(angle); }

double getMinAngle(CPoint* f, int i, int qid) {
  return slice_detail::minAngle(ex().queryTable[qid]->loc->getAngle(f), i);
}

double getMaxAnge(CPoint* f, int i, int qid) {
  return slice_detail::maxAngle(ex().queryTable[qid]->loc->getAngle(f), i);
}

void updateZone(CPoint* f, int qid, int fid) {
  slice_detail::updateZone(RecordView{*ex().queryTable[qid]}, *f, fid);
}

void updateArc(double lower, double upper, int i, int qid, CPoint* f, int fid) {
  slice_detail::updateArc(RecordView{*ex().queryTable[qid]}, lower, upper, i, *f, fid);
}

void initQuerySLICE(int qid) { slice_detail::initQuery(RecordView{*ex().queryTable[qid]}); }
