// FINCH's refinement: the candidates are the facilities the zone took in (monochromatic) or the
// users of Utree (bichromatic) that the SR does not rule out; each is verified by range count.
// Where the zone is inexact (ZoneRunState::inexact) the SR rules nothing out: every facility, or
// every user, is verified.
#include <memory>
#include <vector>

#include "algorithms/finch/finch.h"
#include "algorithms/infzone/zone_engine.h"
#include "algorithms/range_count/range_count.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/heap.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "run/user_tree_walk.h"

void FINCH_MONO_refinement(int qID) {
  queryInfo* query = ex().queryTable[qID].get();
  CPoint* q = query->loc.get();
  const int own = queryOwnFacility(qID);
  CHeap scratch;  // one heap for every candidate's range count
  ex().verify_util.start();
  if (zoneRun().inexact) {
    verifyEveryFacility(q, own, query->rknnSet, scratch);
    ex().verify_util.stop(ex().verify_time);
    return;
  }
  for (const std::unique_ptr<infobj>& x : query->infList) {
    if (x->objID < 0) continue;  // the reflections of q
    CPoint* p = x->loc.get();
    if (!liesOutOfSR(p, qID) && lessThanKCloser(p, q, own, scratch)) {
      query->rknnSet.insert(x->objID);
    }
  }
  ex().verify_util.stop(ex().verify_time);
}

void FINCH_BRNN_refinement(int qID) {
  queryInfo* query = ex().queryTable[qID].get();
  CPoint* q = query->loc.get();
  const int own = queryOwnFacility(qID);
  CHeap scratch;  // one heap for every candidate's range count
  std::vector<CEntry*> stack;
  const bool inexact = zoneRun().inexact;
  walkUserTree(
      stack, [qID, inexact](CEntry* node) { return inexact || !prunedBySR(node->m_mbr, qID); },
      [&](CEntry* user) {
        CPoint p(user->m_mbr->getLow());
        if (!inexact && liesOutOfSR(&p, qID)) return;
        ex().UCandidates += 1;
        ex().verify_util.start();
        if (lessThanKCloser(&p, q, own, scratch)) {
          query->rknnSet.insert(static_cast<int>(-user->m_id));
        }
        ex().verify_util.stop(ex().verify_time);
      });
}
