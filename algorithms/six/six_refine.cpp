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
#include "run/query_record.h"
#include "run/run_state.h"

void SIX_MONO_Refinement(int qid) {
  queryInfo& record = *queryTable[qid];
  CPoint* q = record.loc.get();
  const int own = queryOwnFacility(qid);
  CHeap scratch;  // one heap for every candidate's range count
  verify_util.start();
  for (const auto& [id, point] : record.facilityMap) {
    if (id == own) continue;
    if (lessThanKInRange(point, point->getDist(q), own, scratch)) record.rknnSet.insert(id);
  }
  verify_util.stop(verify_time);
}

void SIX_BRNN_Refinement(int qid) {
  queryInfo& record = *queryTable[qid];
  CPoint* q = record.loc.get();
  const int own = queryOwnFacility(qid);
  CHeap scratch;  // one heap for every candidate's range count
  CNode* root = Utree->getRoot();
  root->m_mbr->blowHuge();
  std::vector<CEntry*> stack{root};
  while (!stack.empty()) {
    CEntry* entry = stack.back();
    stack.pop_back();
    if (entry->m_id < 0) {
      ++EntryPrune_Point_User;
    } else {
      ++EntryPrune_Node_User;
    }
    if (SixRegionPrune(entry->m_mbr, qid)) continue;

    if (entry->m_id < 0) {
      UCandidates += 1;
      verify_util.start();
      CPoint p(entry->m_mbr->getLow());
      if (lessThanKInRange(&p, p.getDist(q), own, scratch)) {
        record.rknnSet.insert(static_cast<int>(-entry->m_id));
      }
      verify_util.stop(verify_time);
      continue;
    }
    CNode* node = static_cast<CNode*>(entry);
    node->load();
    // User-tree reads do not go through the simulated buffer.
    ++REFINE_PHASE_IO;
    ++USER_TREE_IO;
    // Pushed in entry order, so the last entry is taken first.
    for (long i = 0; i < node->m_numEntries; ++i) stack.push_back(node->getEntry(i));
  }
}
