// CHeap: level-order slots in one array, tolerant key comparison, sift up and down.
#include "index/heap.h"

#include <ostream>

#include "common/check.h"
#include "geometry/constants.h"
#include "index/node.h"

void CHeapNode::swapData(CHeapNode* other) {
  const CHeapNode tmp = *this;
  *this = *other;
  *other = tmp;
}

CHeap::CHeap() { m_slots.emplace_back(); }

bool CHeap::isWrongPos(const CHeapNode* a, const CHeapNode* b) {
  return a->getKey() - b->getKey() > rknn::kHeapKeyTolerance;
}

CHeapNode* CHeap::top() { return m_slots.size() > 1 ? &m_slots[1] : nullptr; }

void CHeap::insertNode(double key, void* data) {
  // The new slot is the next one in level order, whose parent is slot (n + 1) / 2.
  m_slots.emplace_back(key, data);
  siftUp(m_slots.size() - 1);
}

void CHeap::pop() {
  // deleteNode(top()) without the slot lookup; sifting up from the top would do nothing.
  RKNN_CHECK(getHeapSize() > 0);
  const Index last = m_slots.size() - 1;
  const bool up = isWrongPos(&m_slots[1], &m_slots[last]);
  m_slots[1] = m_slots[last];
  m_slots.pop_back();
  if (last != 1 && !up) siftDown(1);
}

void CHeap::deleteNode(CHeapNode* slot) {
  const Index i = indexOf(slot);
  const Index last = m_slots.size() - 1;
  // The replacement comes from the last slot; it goes up only if it is smaller by more than the
  // tolerance, and otherwise down.
  const bool up = isWrongPos(&m_slots[i], &m_slots[last]);
  m_slots[i] = m_slots[last];
  m_slots.pop_back();
  if (i == last) return;
  if (up) {
    siftUp(i);
  } else {
    siftDown(i);
  }
}

void CHeap::clear() { m_slots.resize(1); }

CHeap::Index CHeap::indexOf(const CHeapNode* slot) const {
  RKNN_CHECK(slot > m_slots.data() && slot < m_slots.data() + m_slots.size());
  return static_cast<Index>(slot - m_slots.data());
}

CHeapNode* CHeap::getParent(const CHeapNode* slot) {
  if (slot == getRoot()) return getRoot();  // the sentinel is its own parent
  const Index i = indexOf(slot);
  return &m_slots[i / 2];
}

CHeapNode* CHeap::getLeftChild(const CHeapNode* slot) {
  const Index i = slot == getRoot() ? 0 : indexOf(slot);
  const Index child = i == 0 ? 1 : 2 * i;
  return child < m_slots.size() ? &m_slots[child] : nullptr;
}

CHeapNode* CHeap::getRightChild(const CHeapNode* slot) {
  if (slot == getRoot()) return nullptr;
  const Index child = 2 * indexOf(slot) + 1;
  return child < m_slots.size() ? &m_slots[child] : nullptr;
}

// Both sifts move a hole instead of exchanging at every step; the comparisons are exactly those
// of the exchange form, since the moving entry keeps its key throughout.
void CHeap::siftUp(Index i) {
  CHeapNode* slots = m_slots.data();
  const CHeapNode moving = slots[i];
  while (i > 1) {
    const Index parent = i / 2;
    if (!isWrongPos(&slots[parent], &moving)) break;
    slots[i] = slots[parent];
    i = parent;
  }
  slots[i] = moving;
}

// Slots up to this many (1 MiB) are assumed to stay in cache during a sift-down.
constexpr std::size_t kLookaheadLimit = std::size_t{1} << 16;

// One step with both children present: the moving entry goes to the left child when it is larger
// by more than the tolerance, and then to the right child when that is smaller than the chosen
// one (the moving entry or the left child) by more than the tolerance; with neither it stays.
// The tolerance is not transitive, so both loops below keep this two-step choice exactly.
void CHeap::siftDown(Index i) {
  CHeapNode* slots = m_slots.data();
  const Index size = m_slots.size();
  const CHeapNode moving = slots[i];
  const double key = moving.getKey();
  constexpr double tol = rknn::kHeapKeyTolerance;

  // Small heaps (in cache): where all four grandchildren of i exist, their keys (one cache line)
  // are read while the step from i to one of its children is decided, so the next step's keys
  // are ready without waiting for a load. Large heaps take the loop below, whose predicted
  // branch lets the processor run ahead, with a prefetch of the grandchildren's line.
  if (size <= kLookaheadLimit && 4 * i + 3 < size) {
    double leftKey = slots[2 * i].getKey();
    double rightKey = slots[2 * i + 1].getKey();
    for (;;) {
      const CHeapNode* grand = &slots[4 * i];
      const double g0 = grand[0].getKey(), g1 = grand[1].getKey();
      const double g2 = grand[2].getKey(), g3 = grand[3].getKey();
      const bool toLeft = key - leftKey > tol;
      const bool leftOverRight = leftKey - rightKey > tol;
      const bool movingOverRight = key - rightKey > tol;
      if (!toLeft && !movingOverRight) {
        slots[i] = moving;
        return;
      }
      const bool toRight = toLeft ? leftOverRight : movingOverRight;
      const Index next = 2 * i + static_cast<Index>(toRight);
      slots[i] = slots[next];
      i = next;
      leftKey = toRight ? g2 : g0;
      rightKey = toRight ? g3 : g1;
      if (4 * i + 3 >= size) break;
    }
  }
  for (;;) {
    const Index left = 2 * i;
    if (4 * i < size) __builtin_prefetch(&slots[4 * i]);
    if (left + 1 < size) {
      const double leftKey = slots[left].getKey();
      const double rightKey = slots[left + 1].getKey();
      Index next;
      if (key - leftKey > tol) {
        next = left + static_cast<Index>(leftKey - rightKey > tol);
      } else if (key - rightKey > tol) {
        next = left + 1;
      } else {
        break;
      }
      slots[i] = slots[next];
      i = next;
    } else {
      if (left < size && key - slots[left].getKey() > tol) {
        slots[i] = slots[left];
        i = left;
      }
      break;
    }
  }
  slots[i] = moving;
}

void CHeap::dump(std::ostream& os, CHeapNode* from, bool withData) {
  if (from == getRoot()) {
    if (m_slots.size() > 1) dumpSubtree(os, 1, 0, withData);
    return;
  }
  const Index i = indexOf(from);
  int depth = 0;
  for (Index j = i; j > 1; j /= 2) ++depth;
  dumpSubtree(os, i, depth, withData);
}

void CHeap::dumpSubtree(std::ostream& os, Index i, int depth, bool withData) const {
  if (i >= m_slots.size()) return;
  dumpSubtree(os, 2 * i + 1, depth + 1, withData);
  for (int d = 0; d < depth; ++d) os << "    ";
  os << "|== " << m_slots[i].getKey();
  if (withData && m_slots[i].getData() != nullptr) {
    // Every search puts tree entries into its heap.
    os << " " << static_cast<long>(static_cast<const CEntry*>(m_slots[i].getData())->m_id);
  }
  os << "\n";
  dumpSubtree(os, 2 * i, depth + 1, withData);
}
