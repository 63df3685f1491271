// The theoretical bounds mode: InfZone's answers, then the nodes a verification cannot skip.
#include "algorithms/bounds/bounds_mode.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "algorithms/infzone/infzone.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/query_record.h"
#include "run/pruning_trace.h"
#include "run/run_state.h"

void THEORETICAL_BOUNDS(int q) {
  RkNN_Points.clear();  // releases the previous query's answer locations
  algoNum = 9;
  cmpIOBound = true;
  INFZONE_BRNN(q);
  algoNum = 20;
  // Assigned, not added: the reads InfZone itself counted are not what this mode reports.
  REFINE_PHASE_IO = LOWER_USER_IO;
  PRUNE_PHASE_IO = getLowerFacilityIO(q);
}

int getLowerFacilityIO(int q) {
  CPoint* query = queryTable[q]->loc.get();
  CNode* root = Ftree->getRoot();
  root->m_mbr->blowHuge();
  std::vector<CEntry*> stack{root};
  while (!stack.empty()) {
    CEntry* e = stack.back();
    stack.pop_back();
    if (e->m_id < 0) {
      continue;
    }
    // The node must be read when it could hold a facility that some answer prefers to q; the
    // strict test lets an answer exactly as far from the node as from q pass.
    const bool mustRead =
        std::any_of(RkNN_Points.begin(), RkNN_Points.end(), [&](const std::unique_ptr<CPoint>& p) {
          return p->getDist(query) > e->m_mbr->getMinDist(p.get());
        });
    if (!mustRead) {
      continue;
    }
    LOWER_FACILITY_IO++;
    FACILITY_TREE_IO++;
    CNode* node = static_cast<CNode*>(e);
    node->load();
    traceBoundNode(node);
    for (long i = 0; i < node->m_numEntries; ++i) {
      stack.push_back(node->getEntry(i));
    }
  }
  return LOWER_FACILITY_IO;
}
