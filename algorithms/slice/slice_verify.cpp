// SLICE's verification on the query record: a candidate is checked against the significant
// facilities of its own partition only, in ascending lower-arc order, without reading the facility
// tree again; and the pruning of user-tree entries against the final partition bounds (the steps
// themselves are in slice_engine.h).
#include <vector>

#include "algorithms/range_count/range_count.h"
#include "algorithms/slice/slice.h"
#include "algorithms/slice/slice_engine.h"
#include "algorithms/slice/slice_views.h"
#include "run/experiment.h"
#include "run/pruning_trace.h"
#include "run/query_record.h"

using slice_detail::RecordView;

bool isRkNN(CPoint* p, int qid) {
  return slice_detail::isAnswer(RecordView{*ex().queryTable[qid]}, *p);
}

bool UserFiltering(CRectangle* r, int qid, int id) {
  return slice_detail::userPruned(RecordView{*ex().queryTable[qid]}, r, id);
}

void SLICE_MONO_Verification(int qid) {
  queryInfo& record = *ex().queryTable[qid];
  const int own = queryOwnFacility(qid);
  for (const auto& [id, point] : record.facilityMap) {
    // A facility within 1e-7 of q on both axes counts as q's own and is never an answer.
    if (id == own || point->isSame(record.loc.get())) continue;
    if (isRkNN(point, qid)) record.rknnSet.insert(id);
  }
  traceQueryReady(qid);  // the significant facilities go now, before resetQuery
  // The map only borrows the minObjects' points; resetQuery empties it without releasing them.
  for (partitionInfo& partition : record.partitions) partition.minList.clear();
}

void SLICE_BRNN_Verification(int qid) {
  std::vector<CEntry*> stack;
  queryInfo& record = *ex().queryTable[qid];
  slice_detail::verifyUsers(RecordView{record}, stack, record.rknnSet);
}
