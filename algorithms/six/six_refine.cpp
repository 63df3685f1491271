// SIX's refinement: the monochromatic candidates are the facilities that entered a sector set;
// the bichromatic ones are the users of Utree that survive the sector test. Each is verified by
// a range count around it through q.
#include <vector>

#include "algorithms/range_count/range_count.h"
#include "algorithms/six/six.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/heap.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "run/user_tree_walk.h"

void SIX_MONO_Refinement(int qid) {
  queryInfo& record = *ex().queryTable[qid];
  CPoint* q = record.loc.get();
  const int own = queryOwnFacility(qid);
  CHeap scratch;  // one heap for every candidate's range count
  ex().verify_util.start();
  for (const auto& [id, point] : record.facilityMap) {
    if (id == own) continue;
    if (lessThanKCloser(point, q, own, scratch)) record.rknnSet.insert(id);
  }
  ex().verify_util.stop(ex().verify_time);
}

void SIX_BRNN_Refinement(int qid) {
  queryInfo& record = *ex().queryTable[qid];
  CPoint* q = record.loc.get();
  const int own = queryOwnFacility(qid);
  CHeap scratch;  // one heap for every candidate's range count
  std::vector<CEntry*> stack;
  walkUserTree(
      stack, [qid](CEntry* node) { return !SixRegionPrune(node->m_mbr, qid); },
      [&](CEntry* user) {
        if (SixRegionPrune(user->m_mbr, qid)) return;
        ex().UCandidates += 1;
        ex().verify_util.start();
        CPoint p(user->m_mbr->getLow());
        if (lessThanKCloser(&p, q, own, scratch)) {
          record.rknnSet.insert(static_cast<int>(-user->m_id));
        }
        ex().verify_util.stop(ex().verify_time);
      });
}
