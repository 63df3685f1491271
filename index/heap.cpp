// CHeap: level-order slots in one array, tolerant key comparison, sift up and down.
#include "index/heap.h"

#include <cstring>
#include <ostream>

#include "common/check.h"
#include "geometry/constants.h"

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
  RKNN_CHECK(getHeapSize() > 0);
  deleteNode(top());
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
  const CHeapNode moving = m_slots[i];
  while (i > 1) {
    const Index parent = i / 2;
    if (!isWrongPos(&m_slots[parent], &moving)) break;
    m_slots[i] = m_slots[parent];
    i = parent;
  }
  m_slots[i] = moving;
}

void CHeap::siftDown(Index i) {
  const CHeapNode moving = m_slots[i];
  const Index size = m_slots.size();
  for (;;) {
    // On equal keys (within the tolerance) the parent stays and the left child is preferred.
    const Index left = 2 * i;
    const Index right = left + 1;
    const CHeapNode* smallest = &moving;
    Index next = i;
    if (left < size && isWrongPos(smallest, &m_slots[left])) {
      smallest = &m_slots[left];
      next = left;
    }
    if (right < size && isWrongPos(smallest, &m_slots[right])) {
      smallest = &m_slots[right];
      next = right;
    }
    if (next == i) break;
    m_slots[i] = m_slots[next];
    i = next;
  }
  m_slots[i] = moving;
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
    // The record's second word: for a tree entry (a polymorphic object) that is its m_id.
    long word = 0;
    std::memcpy(&word, static_cast<const char*>(m_slots[i].getData()) + sizeof(void*),
                sizeof(word));
    os << " " << word;
  }
  os << "\n";
  dumpSubtree(os, 2 * i, depth + 1, withData);
}
