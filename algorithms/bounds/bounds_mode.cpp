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
#include "run/experiment.h"
#include "run/pruning_trace.h"
#include "run/query_record.h"

void THEORETICAL_BOUNDS(int q) {
  boundsRun().RkNN_Points.clear();  // releases the previous query's answer locations
  infZoneRun().answerLocations = &boundsRun().RkNN_Points;
  INFZONE_BRNN(q);
  // Assigned, not added: the reads InfZone itself counted are not what this mode reports.
  ex().REFINE_PHASE_IO = ex().LOWER_USER_IO;
  ex().PRUNE_PHASE_IO = getLowerFacilityIO(q);
}

int getLowerFacilityIO(int q) {
  CPoint* query = ex().queryTable[q]->loc.get();
  CNode* root = ex().Ftree->getRoot();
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
        std::any_of(boundsRun().RkNN_Points.begin(), boundsRun().RkNN_Points.end(),
                    [&](const std::unique_ptr<CPoint>& p) {
                      return p->getDist(query) > e->m_mbr->getMinDist(p.get());
                    });
    if (!mustRead) {
      continue;
    }
    ex().LOWER_FACILITY_IO++;
    ex().FACILITY_TREE_IO++;
    CNode* node = static_cast<CNode*>(e);
    node->load();
    traceBoundNode(node);
    for (long i = 0; i < node->m_numEntries; ++i) {
      stack.push_back(node->getEntry(i));
    }
  }
  return ex().LOWER_FACILITY_IO;
}
