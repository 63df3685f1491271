// CEntryHeap: the binary heap of CHeap (index/heap.h) for tree entries, inlined into the
// best-first walks that pop hundreds of entries per query (InfZone's traversal, SLICE's
// filtering). It has CHeap's slots, tolerant key comparison and sift steps, so that every
// sequence of insertions and removals leaves the same entries in the same slots and takes them out
// in the same order, near-equal keys included: that order decides which facility a walk meets
// first, and with it the counters.
#pragma once

#include <cstddef>
#include <vector>

#include "geometry/constants.h"

class CEntry;

class CEntryHeap {
 public:
  struct Slot {
    double key;
    CEntry* entry;
  };

  CEntryHeap() { m_slots.push_back(Slot{0, nullptr}); }

  int size() const { return static_cast<int>(m_slots.size()) - 1; }
  bool empty() const { return m_slots.size() == 1; }
  const Slot& top() const { return m_slots[1]; }
  // The entries in slot order, for scans that do not depend on the order.
  const Slot* begin() const { return m_slots.data() + 1; }
  const Slot* end() const { return m_slots.data() + m_slots.size(); }
  void clear() { m_slots.resize(1); }
  // True when every entry left has a key above `limit`; otherwise notAbove says how many do not.
  // The order is tolerant, so the top's key alone does not bound the others.
  bool allKeysAbove(double limit, int& notAbove) const {
    notAbove = 0;
    for (const Slot& slot : *this) notAbove += !(slot.key > limit);
    return notAbove == 0;
  }

  // A best-first walk often ends with hundreds of entries in the heap whose keys are all beyond
  // the walk's first pruning limit: each would leave the heap and be pruned by that test alone,
  // so nothing could change again and they can be counted as examined at once. Rest keeps the
  // data and node entries in the heap apart for that count, and says when the walk may end.
  class Rest {
   public:
    // The root, a node, is in the heap.
    Rest() = default;
    // An entry went into the heap, or came out of it.
    void queued(bool isPoint) { ++(isPoint ? points_ : nodes_); }
    void taken(bool isPoint) {
      --(isPoint ? points_ : nodes_);
      --popsBeforeNextScan_;
    }
    // Whether every entry in heap has a key above limit. The heap is scanned only when its top's
    // key is, and after a scan that found keys within the limit only once the limit has changed
    // or that many entries have left the heap.
    bool allBeyond(const CEntryHeap& heap, double limit) {
      if (!(heap.top().key > limit)) return false;
      if (limit == lastLimit_ && popsBeforeNextScan_ > 0) return false;
      lastLimit_ = limit;
      return heap.allKeysAbove(limit, popsBeforeNextScan_);
    }
    int points() const { return points_; }
    int nodes() const { return nodes_; }

   private:
    int points_ = 0;
    int nodes_ = 1;
    double lastLimit_ = -1;
    int popsBeforeNextScan_ = 0;
  };

  void insert(double key, CEntry* entry) {
    m_slots.push_back(Slot{key, entry});
    Slot* slots = m_slots.data();
    std::size_t i = m_slots.size() - 1;
    const Slot moving = slots[i];
    while (i > 1) {
      const std::size_t parent = i / 2;
      if (!(slots[parent].key - moving.key > kTolerance)) break;
      slots[i] = slots[parent];
      i = parent;
    }
    slots[i] = moving;
  }

  // Removes the top entry: the last slot's entry takes its place and, unless it is smaller than
  // the top by more than the tolerance, sifts down.
  void pop() {
    const std::size_t last = m_slots.size() - 1;
    const bool up = m_slots[1].key - m_slots[last].key > kTolerance;
    m_slots[1] = m_slots[last];
    m_slots.pop_back();
    if (last != 1 && !up) siftDown();
  }

 private:
  static constexpr double kTolerance = rknn::kHeapKeyTolerance;

  // One step with both children present: the moving entry goes to the left child when it is
  // larger by more than the tolerance, and then to the right child when that is smaller than the
  // chosen one (the moving entry or the left child) by more than the tolerance; with neither it
  // stays. With only a left child it goes there when larger by more than the tolerance.
  void siftDown() {
    Slot* slots = m_slots.data();
    const std::size_t size = m_slots.size();
    const Slot moving = slots[1];
    const double key = moving.key;
    std::size_t i = 1;
    for (;;) {
      const std::size_t left = 2 * i;
      if (left + 1 < size) {
        const double leftKey = slots[left].key;
        const double rightKey = slots[left + 1].key;
        // All three comparisons at once, so that the step is chosen without a branch on them.
        const bool toLeft = key - leftKey > kTolerance;
        const bool leftOverRight = leftKey - rightKey > kTolerance;
        const bool movingOverRight = key - rightKey > kTolerance;
        if (!toLeft && !movingOverRight) break;
        const bool toRight = toLeft ? leftOverRight : movingOverRight;
        const std::size_t next = left + static_cast<std::size_t>(toRight);
        slots[i] = slots[next];
        i = next;
      } else {
        if (left < size && key - slots[left].key > kTolerance) {
          slots[i] = slots[left];
          i = left;
        }
        break;
      }
    }
    slots[i] = moving;
  }

  std::vector<Slot> m_slots;  // [0] unused, [1] top, children of i at 2i and 2i + 1
};
