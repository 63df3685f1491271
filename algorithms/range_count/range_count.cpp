// Best-first range count over the facility tree with the early return at the k-th facility.
#include "algorithms/range_count/range_count.h"

#include "geometry/exact_predicates.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/heap.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/accounting.h"
#include "run/experiment.h"
#include "run/query_record.h"

namespace {

// Reads a facility-tree node for a range count around p: a verification read (and, where the
// simulated buffer misses it, a buffered and a facility-tree read), its entries queued by their
// distance from p.
void readIntoHeap(CNode* node, const CPoint* p, CHeap& heap) {
  node->load();
  if (!foundInBuffer(static_cast<int>(node->m_id))) {
    ++ex().VERIFY_BUFFERED_IO;
    ++ex().FACILITY_TREE_IO;
  }
  ++ex().VERIFY_PHASE_IO;
  for (long i = 0; i < node->m_numEntries; ++i) {
    CEntry* child = node->getEntry(i);
    heap.insertNode(child->m_mbr->getMinDist(p), child);
  }
}

}  // namespace

bool lessThanKInRange(CPoint* p, double r2, int qid) {
  CHeap heap;
  return lessThanKInRange(p, r2, qid, heap);
}

bool lessThanKInRange(CPoint* p, double r2, int qid, CHeap& heap) {
  heap.clear();
  CNode* root = ex().Ftree->getRoot();
  // The root's rectangle is not stored in the tree file; as the whole plane it is never pruned.
  root->m_mbr->blowHuge();
  heap.insertNode(0, static_cast<CEntry*>(root));
  int count = 0;
  while (heap.getHeapSize() != 0) {
    CEntry* entry = static_cast<CEntry*>(heap.top()->getData());
    heap.pop();
    // Strict: a facility exactly as far from p as q is not closer than q, and a node that only
    // touches the range cannot hold one that is.
    if (!(entry->m_mbr->getMinDist(p) < r2)) continue;
    if (entry->m_id < 0) {
      // Node numbers are never negative: only a data entry can be the excluded facility, and
      // qid 0 (no facility) never excludes the root, whose number is 0.
      if (entry->m_id == -qid) continue;
      ++count;
      if (count >= ex().k) return false;
      continue;
    }
    readIntoHeap(static_cast<CNode*>(entry), p, heap);
  }
  return true;
}

bool lessThanKCloser(const CPoint* p, const CPoint* q, int qid, CHeap& heap) {
  heap.clear();
  CNode* root = ex().Ftree->getRoot();
  root->m_mbr->blowHuge();
  heap.insertNode(0, static_cast<CEntry*>(root));
  int count = 0;
  const double toQuery = rknn::roundedSquaredDistance(*p, *q);
  while (heap.getHeapSize() != 0) {
    CEntry* entry = static_cast<CEntry*>(heap.top()->getData());
    heap.pop();
    // Strict and exact: a facility exactly as far from p as q is not closer than q, and a node
    // whose nearest point is no closer than q cannot hold one that is. Away from ties this is the
    // rounded comparison of squared distances, so the nodes read are the same.
    const CPoint nearest =
        rknn::clampToRectangle(*p, entry->m_mbr->getLow(), entry->m_mbr->getHigh());
    if (!rknn::strictlyCloserTo(*p, nearest, *q, toQuery)) continue;
    if (entry->m_id < 0) {
      if (entry->m_id == -qid) continue;
      ++count;
      if (count >= ex().k) return false;
      continue;
    }
    readIntoHeap(static_cast<CNode*>(entry), p, heap);
  }
  return true;
}

void verifyEveryFacility(const CPoint* q, int own, std::set<int>& answers, CHeap& scratch) {
  const FacilityTable& facilities = ex().facilityTable;
  for (std::size_t id = 1; id < facilities.size(); ++id) {
    const CPoint* f = facilities.find(static_cast<long>(id));
    // A facility within 1e-7 of q on both axes counts as q's own and is never an answer.
    if (f == nullptr || static_cast<int>(id) == own || f->isSame(q)) continue;
    if (lessThanKCloser(f, q, own, scratch)) answers.insert(static_cast<int>(id));
  }
}

int queryOwnFacility(int qid) {
  // Under the "out" and "onlap" sources facility qid is some unrelated facility, and leaving it
  // out of the count would turn non-answers into answers. Only a facility exactly at q is the
  // query's own: it is never strictly closer to a candidate than q, so leaving it out is safe.
  const CPoint* facility = ex().facilityTable.find(qid);
  if (facility == nullptr) return 0;
  const CPoint* q = ex().queryTable[qid]->loc.get();
  return facility->coord[0] == q->coord[0] && facility->coord[1] == q->coord[1] ? qid : 0;
}
