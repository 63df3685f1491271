// FINCH's pruning phase: a best-first walk of the facility tree from q that grows the influence
// zone with every facility the SR does not rule out and rebuilds the SR after each one.
#include "algorithms/finch/finch.h"
#include "algorithms/infzone/zone_engine.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/heap.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/accounting.h"
#include "run/experiment.h"
#include "run/pruning_trace.h"
#include "run/query_record.h"

void FINCH_computeSR(int qID) {
  CPoint* q = ex().queryTable[qID]->loc.get();
  // The SR is empty until the first facility is taken in, and an empty SR rules out nothing.
  // From large k on the zone defers its counting and keeps the SR's corners itself.
  zoneRun().deferCounting = ex().k >= zoneRun().deferCountingFromK;
  zoneRun().keepSRCorners = true;
  initializeQuery(qID);

  CNode* root = ex().Ftree->getRoot();
  root->m_mbr->blowHuge();  // the root's rectangle is not stored in the tree file
  CHeap heap;
  heap.insertNode(0, static_cast<CEntry*>(root));  // read back as a CEntry*
  while (heap.getHeapSize() != 0) {
    CEntry* e = static_cast<CEntry*>(heap.top()->getData());
    heap.pop();
    if (e->m_id < 0) {
      ex().EntryPrune_Point_Facility++;
    } else {
      ex().EntryPrune_Node_Facility++;
    }
    if (prunedBySR(e->m_mbr, qID)) {
      traceEntryPruned(e);
      continue;
    }

    if (e->m_id < 0) {
      CPoint p(e->m_mbr->getLow());
      // The query's own facility has no bisector with q.
      if (!p.isSame(q) && !liesOutOfSR(&p, qID)) {
        ex().num_infObj++;
        addInfObj(static_cast<int>(-e->m_id), &p, qID);
        FINCH_computeConvexHull(qID);
      }
      continue;
    }
    CNode* node = static_cast<CNode*>(e);
    node->load();
    traceNodeRead(node);
    if (!foundInBuffer(static_cast<int>(node->m_id))) {
      ex().PRUNE_PHASE_IO++;
      ex().FACILITY_TREE_IO++;
    }
    for (long i = 0; i < node->m_numEntries; ++i) {
      CEntry* child = node->getEntry(i);
      heap.insertNode(child->m_mbr->getMinDist(q), child);
    }
  }
}
