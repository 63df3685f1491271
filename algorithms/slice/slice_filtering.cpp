// SLICE's filtering phase on the query record: the best-first walk of the facility tree and the
// partition tests that prune tree entries against the partition bounds (the steps themselves are
// in slice_engine.h).
#include "algorithms/slice/slice.h"
#include "algorithms/slice/slice_engine.h"
#include "algorithms/slice/slice_views.h"
#include "index/entry_heap.h"
#include "run/experiment.h"
#include "run/query_record.h"

using slice_detail::RecordView;

bool affectPartitions(CRectangle* r, int qid, int i, double a, double x, double y) {
  return slice_detail::affects(RecordView{*ex().queryTable[qid]}, r, i, a, x, y);
}

bool FacilityPruned(CRectangle* r, int qid, int id) {
  return slice_detail::facilityPruned(RecordView{*ex().queryTable[qid]}, r, id);
}

void SLICE_filtering(int qid) {
  CEntryHeap heap;
  slice_detail::filter(RecordView{*ex().queryTable[qid]}, heap);
}

void updateMinList(int qid) { slice_detail::finishMinLists(RecordView{*ex().queryTable[qid]}); }

bool liesInPartition(CRectangle* r, int qid, int i, double a) {
  return slice_detail::liesIn(RecordView{*ex().queryTable[qid]}, r, i, a);
}
