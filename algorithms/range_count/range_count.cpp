// Best-first range count over the facility tree with the early return at the k-th facility.
#include "algorithms/range_count/range_count.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "geometry/constants.h"
#include "geometry/exact_predicates.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/heap.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/accounting.h"
#include "run/experiment.h"
#include "run/kept_storage.h"
#include "run/query_record.h"

namespace {

// What reading a facility-tree node costs a range count: a verification read and, where the
// simulated buffer misses it, a buffered and a facility-tree read.
void chargeRead(const CNode* node) {
  if (!foundInBuffer(static_cast<int>(node->m_id))) {
    ++ex().VERIFY_BUFFERED_IO;
    ++ex().FACILITY_TREE_IO;
  }
  ++ex().VERIFY_PHASE_IO;
}

// Reads a facility-tree node for a range count around p (chargeRead), its entries queued by
// their distance from p.
void readIntoHeap(CNode* node, const CPoint* p, CHeap& heap) {
  node->load();
  chargeRead(node);
  for (long i = 0; i < node->m_numEntries; ++i) {
    CEntry* child = node->getEntry(i);
    heap.insertNode(child->m_mbr->getMinDist(p), child);
  }
}

// The counts as they were first written: every child of a read node is queued, and one that
// cannot be counted is dropped when it comes to the top. The fast form below falls back on these
// whenever it cannot prove that it reads the same nodes in the same order.
template <class InRange>
bool countEveryChildQueued(const CPoint* p, int qid, CHeap& heap, const InRange& inRange) {
  heap.clear();
  CNode* root = ex().Ftree->getRoot();
  // The root's rectangle is not stored in the tree file; as the whole plane it is never pruned.
  root->m_mbr->blowHuge();
  heap.insertNode(0, static_cast<CEntry*>(root));
  int count = 0;
  while (heap.getHeapSize() != 0) {
    CEntry* entry = static_cast<CEntry*>(heap.top()->getData());
    heap.pop();
    if (!inRange(entry)) continue;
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

// The same best-first count without queuing what cannot be counted: most children of a read node
// lie outside the range, and queuing and later popping them was most of a count's time.
//
// The order in which equal keys leave CHeap depends on every entry in it, so simply leaving the
// out-of-range children out would change which of several equally near nodes is read first, and
// with the early return at the k-th facility, the reads. Instead each such child keeps its slot
// as a placeholder whose key is +infinity: this heap is CHeap's (the same level-order slots, the
// same tolerant comparisons, the same sifts), and while every real key stays more than the
// tolerance below every placeholder's true key (checked at every insertion), each comparison of
// a real entry with a placeholder decides as it would have with the true key. Comparisons
// between two out-of-range entries then decide differently, but they only rearrange entries
// below which there is no real entry: the real entries occupy the same slots after every
// operation as in CHeap, so they leave it in the same order. A placeholder at the top means only
// placeholders are left, which CHeap would have popped and dropped one by one.
//
// Counters and the simulated buffer are only charged at the end, in read order: when the
// separation fails (a key within the tolerance of the other side, as on lattices with exact
// ties), the count is run again in the form above, as if this attempt had not been made.
class PlaceholderHeap {
 public:
  struct Slot {
    double key;
    CEntry* entry;  // null for a placeholder
  };

  void clear() {
    m_slots.resize(1);
    m_maxReal = -std::numeric_limits<double>::infinity();
    m_minPlaceholder = std::numeric_limits<double>::infinity();
  }
  bool empty() const { return m_slots.size() == 1; }
  const Slot& top() const { return m_slots[1]; }

  // False when the separation no longer holds.
  bool push(double key, CEntry* entry) {
    if (key > m_maxReal) m_maxReal = key;
    m_slots.push_back({key, entry});
    siftUp(m_slots.size() - 1);
    return separated();
  }
  bool pushPlaceholder(double key) {
    if (key < m_minPlaceholder) m_minPlaceholder = key;
    // Its parent is a real entry or another placeholder: in neither case does it move up.
    m_slots.push_back({std::numeric_limits<double>::infinity(), nullptr});
    return separated();
  }

  // CHeap::pop.
  void pop() {
    const std::size_t last = m_slots.size() - 1;
    const bool up = wrongPos(m_slots[1].key, m_slots[last].key);
    m_slots[1] = m_slots[last];
    m_slots.pop_back();
    if (last != 1 && !up) siftDown(1);
  }

 private:
  // CHeap::isWrongPos: a must not stay above b. With a placeholder's +infinity, inf - x is inf
  // for a real x and NaN for another placeholder, so two placeholders never exchange.
  static bool wrongPos(double a, double b) { return a - b > rknn::kHeapKeyTolerance; }

  // Rounding is monotonic: the smallest difference over all pairs is this one.
  bool separated() const { return m_minPlaceholder - m_maxReal > rknn::kHeapKeyTolerance; }

  void siftUp(std::size_t i) {
    const Slot moving = m_slots[i];
    while (i > 1) {
      const std::size_t parent = i / 2;
      if (!wrongPos(m_slots[parent].key, moving.key)) break;
      m_slots[i] = m_slots[parent];
      i = parent;
    }
    m_slots[i] = moving;
  }

  // CHeap::siftDown's two-step choice of a child.
  void siftDown(std::size_t i) {
    Slot* slots = m_slots.data();
    const std::size_t size = m_slots.size();
    const Slot moving = slots[i];
    for (;;) {
      const std::size_t left = 2 * i;
      std::size_t next;
      if (left + 1 < size) {
        const double leftKey = slots[left].key;
        const double rightKey = slots[left + 1].key;
        if (wrongPos(moving.key, leftKey)) {
          next = left + static_cast<std::size_t>(wrongPos(leftKey, rightKey));
        } else if (wrongPos(moving.key, rightKey)) {
          next = left + 1;
        } else {
          break;
        }
      } else if (left < size && wrongPos(moving.key, slots[left].key)) {
        next = left;
      } else {
        break;
      }
      slots[i] = slots[next];
      i = next;
    }
    slots[i] = moving;
  }

  std::vector<Slot> m_slots{Slot{0, nullptr}};  // [0] unused, [1] top, children of i at 2i, 2i+1
  double m_maxReal = -std::numeric_limits<double>::infinity();
  double m_minPlaceholder = std::numeric_limits<double>::infinity();
};

struct PlaceholderCount {
  PlaceholderHeap heap;
  std::vector<CNode*> reads;  // in read order, charged at the end
};

enum class Outcome { kFewerThanK, kKthFound, kNotSeparated };

// classify(entry, key): whether the entry can be counted or hold one that can, deciding exactly
// as the pop-time test of the form above; key is set to the entry's rounded distance from p, the
// key CHeap would queue it under.
template <class Classify>
Outcome countWithPlaceholders(int qid, PlaceholderCount& run, const Classify& classify) {
  PlaceholderHeap& heap = run.heap;
  heap.clear();
  run.reads.clear();
  CNode* root = ex().Ftree->getRoot();
  root->m_mbr->blowHuge();
  // The root goes in as a real entry whatever its distance, under its own key 0.
  double rootKey;
  const bool rootInRange = classify(static_cast<CEntry*>(root), rootKey);
  heap.push(0, static_cast<CEntry*>(root));
  const int k = ex().k;
  int count = 0;
  while (!heap.empty()) {
    CEntry* entry = heap.top().entry;
    if (entry == nullptr) return Outcome::kFewerThanK;  // only placeholders left
    heap.pop();
    // Every real entry but the root was found in range when it was queued.
    if (entry == root && !rootInRange) continue;
    if (entry->m_id < 0) {
      if (entry->m_id == -qid) continue;
      ++count;
      if (count >= k) return Outcome::kKthFound;
      continue;
    }
    CNode* node = static_cast<CNode*>(entry);
    node->load();
    run.reads.push_back(node);
    bool separated = true;
    forEachEntry(node, [&](CEntry* child) {
      double key;
      // The excluded facility is no different: in range, it is real and dropped at the top.
      separated &= classify(child, key) ? heap.push(key, child) : heap.pushPlaceholder(key);
    });
    if (!separated) return Outcome::kNotSeparated;
  }
  return Outcome::kFewerThanK;
}

// The counters and buffer lookups of the reads, in the order the form above makes them.
void chargeReads(const std::vector<CNode*>& reads) {
  for (CNode* node : reads) chargeRead(node);
}

template <class Classify>
bool countFewerThanK(const CPoint* p, int qid, CHeap& scratch, const Classify& classify) {
  static KeptStorage<PlaceholderCount> kept;
  PlaceholderCount& run = *kept;
  const Outcome outcome = countWithPlaceholders(qid, run, classify);
  if (outcome == Outcome::kNotSeparated) {
    return countEveryChildQueued(p, qid, scratch, [&](CEntry* entry) {
      double key;
      return classify(entry, key);
    });
  }
  chargeReads(run.reads);
  return outcome == Outcome::kFewerThanK;
}

// The point of the entry's rectangle nearest to p: rknn::clampToRectangle without the library
// calls (coordinates are never NaN, and a zero's sign does not change any distance).
inline CPoint nearestOf(const CEntry* entry, const CPoint& p) {
  const double* lo = entry->m_mbr->getLow();
  const double* hi = entry->m_mbr->getHigh();
  const double x = p.coord[0] < lo[0] ? lo[0] : (p.coord[0] > hi[0] ? hi[0] : p.coord[0]);
  const double y = p.coord[1] < lo[1] ? lo[1] : (p.coord[1] > hi[1] ? hi[1] : p.coord[1]);
  return CPoint(x, y);
}

}  // namespace

bool lessThanKInRange(CPoint* p, double r2, int qid) {
  CHeap heap;
  return lessThanKInRange(p, r2, qid, heap);
}

bool lessThanKInRange(CPoint* p, double r2, int qid, CHeap& heap) {
  // Strict: a facility exactly as far from p as q is not closer than q, and a node that only
  // touches the range cannot hold one that is.
  return countFewerThanK(p, qid, heap, [p, r2](const CEntry* entry, double& key) {
    key = entry->m_mbr->getMinDist(p);
    return key < r2;
  });
}

bool lessThanKCloser(const CPoint* p, const CPoint* q, int qid, CHeap& heap) {
  const double toQuery = rknn::roundedSquaredDistance(*p, *q);
  // Strict and exact: a facility exactly as far from p as q is not closer than q, and a node
  // whose nearest point is no closer than q cannot hold one that is. Away from ties this is the
  // rounded comparison of squared distances, so the nodes read are the same. The rounded squared
  // distance to the nearest point is the rectangle's getMinDist, bit for bit (the same
  // differences, squared and summed in the same order, a zero difference adding nothing).
  return countFewerThanK(p, qid, heap, [p, q, toQuery](const CEntry* entry, double& key) {
    const CPoint nearest = nearestOf(entry, *p);
    key = rknn::roundedSquaredDistance(*p, nearest);
    // q's own entry, and a rectangle whose nearest point is q, are exactly as far as q: the
    // exact comparison would say so, at the cost of a tie.
    if (key == toQuery && nearest.coord[0] == q->coord[0] && nearest.coord[1] == q->coord[1]) {
      return false;
    }
    return rknn::compareRoundedDistances(key, toQuery, *p, nearest, *q) < 0;
  });
}

bool lessThanKInRangeQueuingEveryChild(CPoint* p, double r2, int qid, CHeap& heap) {
  return countEveryChildQueued(
      p, qid, heap, [p, r2](const CEntry* entry) { return entry->m_mbr->getMinDist(p) < r2; });
}

bool lessThanKCloserQueuingEveryChild(const CPoint* p, const CPoint* q, int qid, CHeap& heap) {
  const double toQuery = rknn::roundedSquaredDistance(*p, *q);
  return countEveryChildQueued(p, qid, heap, [p, q, toQuery](const CEntry* entry) {
    const CPoint nearest =
        rknn::clampToRectangle(*p, entry->m_mbr->getLow(), entry->m_mbr->getHigh());
    return rknn::strictlyCloserTo(*p, nearest, *q, toQuery);
  });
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
    chargeRead(node);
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
