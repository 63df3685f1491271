// SIX's pruning phase: a best-first walk of the facility tree from q that offers every facility
// it reaches to its sector and discards what the sector bounds already exclude.
#include "algorithms/six/six.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/heap.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/accounting.h"
#include "run/experiment.h"
#include "run/pruning_trace.h"
#include "run/query_record.h"

void computeSixRegion(int qid) {
  CPoint* q = ex().queryTable[qid]->loc.get();
  CNode* root = ex().Ftree->getRoot();
  // The root's rectangle is not stored in the tree file; as the whole plane it is never pruned.
  root->m_mbr->blowHuge();
  CHeap heap;
  heap.insertNode(0, static_cast<CEntry*>(root));
  while (heap.getHeapSize() != 0) {
    CEntry* entry = static_cast<CEntry*>(heap.top()->getData());
    heap.pop();
    if (entry->m_id < 0) {
      ++ex().EntryPrune_Point_Facility;
    } else {
      ++ex().EntryPrune_Node_Facility;
    }
    if (SixRegionPrune(entry->m_mbr, qid)) {
      traceEntryPruned(entry);
      continue;
    }

    if (entry->m_id < 0) {
      CPoint p(entry->m_mbr->getLow());
      // The query's own facility bounds nothing: no point is closer to it than to q.
      if (!p.isSame(q)) {
        ++ex().num_infObj;
        updateSixRegion(&p, qid, static_cast<int>(-entry->m_id));
      }
      continue;
    }
    CNode* node = static_cast<CNode*>(entry);
    node->load();
    traceNodeRead(node);
    if (!foundInBuffer(static_cast<int>(node->m_id))) {
      ++ex().PRUNE_PHASE_IO;
      ++ex().FACILITY_TREE_IO;
    }
    for (long i = 0; i < node->m_numEntries; ++i) {
      CEntry* child = node->getEntry(i);
      heap.insertNode(child->m_mbr->getMinDist(q), child);
    }
  }
}
