// CHeap: the best-first priority queue of every tree search, a binary min-heap keyed by a double
// carrying a borrowed pointer. Keys within 1e-10 of each other count as equal and are never
// exchanged, so the order of near-equal entries is fixed by the insertion history.
//
// The slots form a complete binary tree in level order. They are stored contiguously (slot i has
// children 2i and 2i+1; slot 0 is the sentinel above the top), which is the same tree as a linked
// form with a level-order chain: entries move between slots by exchanging key and data, so every
// sequence of operations gives the same order of entries as the linked form would.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <new>
#include <vector>

class CHeapNode {
 public:
  CHeapNode() = default;
  CHeapNode(double key, void* data) : m_key(key), m_data(data) {}

  double getKey() const { return m_key; }
  void* getData() const { return m_data; }
  // Exchanges key and data with another slot; the slots themselves stay where they are.
  void swapData(CHeapNode* other);

 private:
  double m_key = 0;
  void* m_data = nullptr;  // not owned
};

// Slots start on a cache line: with the top at index 1 and 16-byte slots, the four grandchildren
// 4i .. 4i+3 of slot i then share one line, which the sift-down prefetches a level ahead.
template <class T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{64};
  CacheLineAllocator() = default;
  template <class U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(std::size_t n) {
    return static_cast<T*>(::operator new(n * sizeof(T), kAlignment));
  }
  void deallocate(T* p, std::size_t) { ::operator delete(p, kAlignment); }
  friend bool operator==(const CacheLineAllocator&, const CacheLineAllocator&) { return true; }
};

class CHeap {
 public:
  CHeap();
  CHeap(const CHeap&) = delete;
  CHeap& operator=(const CHeap&) = delete;
  // Releases the slots only; the data records are never touched.
  ~CHeap() = default;

  void insertNode(double key, void* data);
  // The slot at the top (smallest key up to the tolerance); null when empty. A slot pointer is
  // valid until the next insertNode, pop, deleteNode or clear.
  CHeapNode* top();
  // Removes the top entry.
  void pop();
  // Removes the entry held by any slot of this heap.
  void deleteNode(CHeapNode* slot);
  int getHeapSize() const { return static_cast<int>(m_slots.size()) - 1; }
  // Removes all entries; the heap stays usable.
  void clear();
  // The sentinel above the top; it carries no key.
  CHeapNode* getRoot() { return m_slots.data(); }

  // Tree links of a slot (null where there is none); the top's parent is the sentinel.
  CHeapNode* getParent(const CHeapNode* slot);
  CHeapNode* getLeftChild(const CHeapNode* slot);
  CHeapNode* getRightChild(const CHeapNode* slot);

  // Debugging print of the subtree below `from` (the sentinel: the whole heap): right subtree,
  // slot, left subtree; a line per slot with four spaces per depth level, "|== " and the key,
  // followed by " " and the data's m_id when withData (the data must then be CEntry records).
  void dump(std::ostream& os, CHeapNode* from, bool withData);

  // a must not stay above b: its key is larger by more than the tolerance.
  static bool isWrongPos(const CHeapNode* a, const CHeapNode* b);

 private:
  using Index = std::size_t;

  Index indexOf(const CHeapNode* slot) const;
  void siftUp(Index i);
  void siftDown(Index i);
  void dumpSubtree(std::ostream& os, Index i, int depth, bool withData) const;

  std::vector<CHeapNode, CacheLineAllocator<CHeapNode>> m_slots;  // [0] sentinel, [1] top, children of i at 2i and 2i+1
};
