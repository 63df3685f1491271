// Best-first range count over the facility tree with the early return at the k-th facility.
#include "algorithms/range_count/range_count.h"

#include <algorithm>
#include <cmath>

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

double kthFacilityDistance(const CPoint* p, int k, int skipA, int skipB, KthHeap& heap) {
  heap.clear();
  if (k <= 0) return 0;
  // A min-heap on the key alone: the order among equal keys does not change the k-th value.
  const auto later = [](const std::pair<double, CEntry*>& a, const std::pair<double, CEntry*>& b) {
    return a.first > b.first;
  };
  CNode* root = ex().Ftree->getRoot();
  root->m_mbr->blowHuge();
  heap.emplace_back(0, static_cast<CEntry*>(root));
  int count = 0;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const auto [key, entry] = heap.back();
    heap.pop_back();
    if (entry->m_id < 0) {
      const int id = static_cast<int>(-entry->m_id);
      if (id == skipA || id == skipB) continue;
      if (++count == k) return key;
      continue;
    }
    CNode* node = static_cast<CNode*>(entry);
    node->load();
    if (!foundInBuffer(static_cast<int>(node->m_id))) {
      ++ex().VERIFY_BUFFERED_IO;
      ++ex().FACILITY_TREE_IO;
    }
    ++ex().VERIFY_PHASE_IO;
    for (long i = 0; i < node->m_numEntries; ++i) {
      CEntry* child = node->getEntry(i);
      // A facility's key is its rounded distance; a node's is its rectangle's minimum distance,
      // which rounding (monotone) keeps at or below that of every facility inside it.
      const double childKey = child->m_id < 0
                                  ? rknn::roundedSquaredDistance(CPoint(child->m_mbr->getLow()), *p)
                                  : child->m_mbr->getMinDist(p);
      heap.emplace_back(childKey, child);
      std::push_heap(heap.begin(), heap.end(), later);
    }
  }
  return HUGE_VAL;
}

bool answerByRadius(const CPoint* x, const CPoint* q, double r2x, int k, int own, bool mono,
                    CHeap& scratch, bool* exactCount) {
  *exactCount = false;
  if (r2x == HUGE_VAL) return true;  // fewer than k facilities to count
  const double dxq = rknn::roundedSquaredDistance(*x, *q);
  // Each rounded squared distance, and so the k-th smallest of them, lies within 4.5 units in
  // the last place of its exact value (plus a few subnormal units): a difference beyond this
  // bound is the sign of the exact difference (the filter of exact_predicates.h).
  const double bound = (dxq + r2x) * 0x1p-48 + 0x1p-1000;
  if (r2x - dxq > bound) return true;
  if (dxq - r2x > bound) return false;
  *exactCount = true;
  // x itself, strictly closer to x than q (x is never at q), is counted by the range count: one
  // more in the monochromatic form. own is never strictly closer (it lies at q).
  const int saved = ex().k;
  ex().k = mono ? k + 1 : k;
  const bool answer = lessThanKCloser(x, q, own, scratch);
  ex().k = saved;
  return answer;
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
