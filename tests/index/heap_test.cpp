// CHeap: the tolerant ordering of near-equal keys, slot placement in level order, reuse after
// pop and clear, and a randomised comparison against a linked reference heap that follows the
// slot-and-chain algorithm step by step.
#include "index/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <sstream>
#include <utility>
#include <vector>

#include "geometry/rectangle.h"
#include "index/node.h"

namespace {

// Turns a small number into a data pointer that serves purely as an identity, so entries with
// equal keys can be told apart. Such a pointer must not be dereferenced.
void* tag(std::uintptr_t id) { return reinterpret_cast<void*>(id); }
std::uintptr_t idOf(const void* data) { return reinterpret_cast<std::uintptr_t>(data); }

// Empties the heap as a side effect. The key has to be read before pop, which removes the top
// entry.
std::vector<double> popAllKeys(CHeap& heap) {
  std::vector<double> keys;
  while (heap.getHeapSize() != 0) {
    keys.push_back(heap.top()->getKey());
    heap.pop();
  }
  return keys;
}

// The popped keys are compared exactly, so a pair within the tolerance must come out in insertion
// order even when the larger key went in first.
TEST(CHeap, NearEqualKeysKeepTheirPlace) {
  struct Case { const char* name; std::vector<double> inserted, popped; };
  const Case cases[] = {
      // 5e-11 apart: within the tolerance, so the first entry stays on top.
      {"larger first", {0.5 + 5e-11, 0.5}, {0.5 + 5e-11, 0.5}},
      {"smaller first", {0.5, 0.5 + 5e-11}, {0.5, 0.5 + 5e-11}},
      // 2e-10 apart: a real difference.
      {"beyond the tolerance", {0.5 + 2e-10, 0.5}, {0.5, 0.5 + 2e-10}},
      {"descending", {0.5, 0.4, 0.2}, {0.2, 0.4, 0.5}},
      {"mixed", {3, 1, 4, 1, 5, 9, 2, 6}, {1, 1, 2, 3, 4, 5, 6, 9}},
  };
  for (const Case& c : cases) {
    CHeap heap;
    for (std::size_t i = 0; i < c.inserted.size(); ++i) heap.insertNode(c.inserted[i], tag(i + 1));
    EXPECT_EQ(popAllKeys(heap), c.popped) << c.name;
  }
}

TEST(CHeap, SlotsFillInLevelOrder) {
  CHeap heap;
  EXPECT_EQ(heap.top(), nullptr);
  EXPECT_EQ(heap.getLeftChild(heap.getRoot()), nullptr);
  // Ascending keys never move, so each entry shows where its slot was attached.
  for (std::uintptr_t i = 1; i <= 4; ++i) heap.insertNode(static_cast<double>(i), tag(i));
  // The root is a sentinel above the entries: the top is its left child. With keys 1 to 4, 2 and 3
  // become the children of 1, and 4 starts the next level under 2.
  CHeapNode* top = heap.top();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(heap.getLeftChild(heap.getRoot()), top);
  EXPECT_EQ(heap.getParent(top), heap.getRoot());
  EXPECT_EQ(idOf(top->getData()), 1u);
  EXPECT_EQ(idOf(heap.getLeftChild(top)->getData()), 2u);
  EXPECT_EQ(idOf(heap.getRightChild(top)->getData()), 3u);
  EXPECT_EQ(idOf(heap.getLeftChild(heap.getLeftChild(top))->getData()), 4u);
  EXPECT_EQ(heap.getRightChild(heap.getLeftChild(top)), nullptr);
  EXPECT_EQ(heap.getParent(heap.getLeftChild(top)), top);
}

TEST(CHeap, PopOfTheOnlyEntryLeavesAUsableHeap) {
  CHeap heap;
  heap.insertNode(0, tag(7));
  EXPECT_EQ(heap.getHeapSize(), 1);
  EXPECT_EQ(idOf(heap.top()->getData()), 7u);
  heap.pop();
  EXPECT_EQ(heap.top(), nullptr);
  EXPECT_EQ(heap.getHeapSize(), 0);
  // Key 1 arrives after key 2 and must rise over it, which shows that sifting still works in a
  // heap that has been emptied.
  heap.insertNode(2, tag(8));
  heap.insertNode(1, tag(9));
  EXPECT_EQ(idOf(heap.top()->getData()), 9u);
  EXPECT_EQ(heap.getHeapSize(), 2);
}

// Which of several near-equal keys leaves first depends on where their slots lie, so comparing the
// data as well as the keys would reveal any placement left over from before the clear.
TEST(CHeap, ClearThenReuseBehavesLikeAFreshHeap) {
  const std::vector<double> keys = {0.3, 0.1 + 5e-11, 0.1, 0.7, 0.2, 0.1 - 5e-11};
  CHeap fresh, reused;
  for (double k : {9.0, 8.0, 7.0, 6.0, 5.0}) reused.insertNode(k, tag(1));
  reused.clear();
  EXPECT_EQ(reused.getHeapSize(), 0);
  EXPECT_EQ(reused.top(), nullptr);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    fresh.insertNode(keys[i], tag(i + 1));
    reused.insertNode(keys[i], tag(i + 1));
  }
  while (fresh.getHeapSize() != 0) {
    ASSERT_EQ(reused.getHeapSize(), fresh.getHeapSize());
    EXPECT_EQ(reused.top()->getKey(), fresh.top()->getKey());
    EXPECT_EQ(reused.top()->getData(), fresh.top()->getData());
    fresh.pop();
    reused.pop();
  }
  EXPECT_EQ(reused.getHeapSize(), 0);
}

TEST(CHeap, DestructionAndClearNeverTouchTheData) {
  // Addresses that would fault (or trip the sanitizer) if they were dereferenced or freed.
  auto heap = std::make_unique<CHeap>();
  // The first hundred entries are dropped by clear, the second hundred are still queued when the
  // heap is destroyed, so both ways of discarding entries are covered.
  for (std::uintptr_t i = 1; i <= 100; ++i) heap->insertNode(static_cast<double>(i % 7), tag(i * 16 + 8));
  heap->clear();
  for (std::uintptr_t i = 1; i <= 100; ++i) heap->insertNode(static_cast<double>(i % 5), tag(i * 16 + 8));
  heap.reset();
  SUCCEED();
}

TEST(CHeap, DeleteNodeOfAnInnerSlot) {
  CHeap heap;
  for (std::uintptr_t i = 1; i <= 7; ++i) heap.insertNode(static_cast<double>(i), tag(i));
  // Remove the entry with key 2 (the top's left child); the last entry (7) moves down there.
  CHeapNode* left = heap.getLeftChild(heap.top());
  ASSERT_EQ(left->getKey(), 2);
  // Keys 4 and 5 sit below the freed slot, so the 7 placed there has to sink beneath 4 to restore
  // the order.
  heap.deleteNode(left);
  EXPECT_EQ(heap.getHeapSize(), 6);
  EXPECT_EQ(popAllKeys(heap), (std::vector<double>{1, 3, 4, 5, 6, 7}));
}

// Real entries are needed here because the dump with data prints each entry's id. The top is
// printed without indentation and its children with four spaces; the sentinel gets no line of its
// own.
TEST(CHeap, DumpPrintsRightSubtreeFirst) {
  CEntry a(10, CRectangle(), 1, 0), b(20, CRectangle(), 1, 0), c(30, CRectangle(), 1, 0);
  CHeap heap;
  heap.insertNode(0.5, &a);
  heap.insertNode(1.5, &b);
  heap.insertNode(2.5, &c);
  std::ostringstream withData, keysOnly;
  heap.dump(withData, heap.getRoot(), true);
  heap.dump(keysOnly, heap.getRoot(), false);
  EXPECT_EQ(withData.str(), "    |== 2.5 30\n|== 0.5 10\n    |== 1.5 20\n");
  EXPECT_EQ(keysOnly.str(), "    |== 2.5\n|== 0.5\n    |== 1.5\n");
}

// ---------------------------------------------------------------------------------------------
// Reference model: the linked form, slot by slot, with the level-order chain and the sentinel.

class LinkedHeap {
 public:
  // A node is a fixed position in the tree. Sifting exchanges key and data between nodes, so the
  // tree links and the chain change just when a slot is added or removed.
  struct Node {
    double key = 0;
    void* data = nullptr;
    Node* parent = nullptr;
    Node* left = nullptr;
    Node* right = nullptr;
    Node* previous = nullptr;
    Node* next = nullptr;
  };

  LinkedHeap() {
    root_ = new Node;
    // The sentinel is its own parent, so insertPoint on an empty heap returns the sentinel and the
    // first slot becomes its left child, the top.
    root_->parent = root_;
    last_ = root_;
  }
  ~LinkedHeap() {
    clear();
    delete root_;
  }
  LinkedHeap(const LinkedHeap&) = delete;
  LinkedHeap& operator=(const LinkedHeap&) = delete;

  int size() const { return size_; }
  Node* top() const { return root_->left; }

  void insert(double key, void* data) {
    Node* slot = new Node;
    slot->key = key;
    slot->data = data;
    ++size_;
    // The place must be found before last_ moves on to the new slot, because insertPoint works
    // from the old last slot.
    Node* p = insertPoint();
    if (p->left == nullptr) {
      p->left = slot;
    } else {
      p->right = slot;
    }
    slot->parent = p;
    Node* current = slot;
    // The sentinel's key of 0 must stay out of the comparison: a key of -1.5e-10 would otherwise
    // count as misplaced below it and be swapped into the sentinel.
    while (p != root_ && wrongPos(p, current)) {
      swapData(p, current);
      current = p;
      p = p->parent;
    }
    last_->next = slot;
    slot->previous = last_;
    last_ = slot;
  }

  // Moves the last entry into the given slot and drops the last node, which keeps the tree free of
  // gaps. The direction of the sift is decided before the swap, while both keys are still in their
  // old places: up if the incoming key is smaller by more than the tolerance, otherwise down.
  void remove(Node* slot) {
    const bool up = wrongPos(slot, last_);
    swapData(slot, last_);
    Node* detached = last_;
    if (detached->parent->left == detached) {
      detached->parent->left = nullptr;
    } else {
      detached->parent->right = nullptr;
    }
    // When the last remaining slot goes, its predecessor is the sentinel, which restores the empty
    // state.
    last_ = detached->previous;
    last_->next = nullptr;
    delete detached;
    --size_;
    // If the slot was itself the last one, its node has just been freed and there is nothing to
    // sift.
    if (slot != detached) heapify(slot, up);
  }

  // Frees the nodes from the end of the chain back to the sentinel, but not the data they point
  // to. The sentinel's parent link is left alone, since insertPoint relies on it.
  void clear() {
    while (last_ != root_) {
      Node* previous = last_->previous;
      delete last_;
      last_ = previous;
    }
    root_->left = root_->previous = root_->next = nullptr;
    size_ = 0;
  }

  // Slots in level order, along the chain.
  std::vector<Node*> levelOrder() const {
    std::vector<Node*> slots;
    for (Node* n = root_->next; n != nullptr; n = n->next) slots.push_back(n);
    return slots;
  }

 private:
  // The tolerance makes equality non-transitive: 0 ties with 6e-11 and 6e-11 with 1.2e-10, yet
  // 1.2e-10 is misplaced above 0. The order of removal therefore depends on slot positions and not
  // on keys alone.
  static bool wrongPos(const Node* a, const Node* b) { return a->key - b->key > 1e-10; }
  static void swapData(Node* a, Node* b) {
    std::swap(a->key, b->key);
    std::swap(a->data, b->data);
  }
  static bool isLeftChild(const Node* n) { return n->parent->left == n; }

  // Finds the parent of the next slot. After a left child it is the same parent; after a right
  // child it is the parent's successor in the chain. With slots 1, 2 and 3, the last is the right
  // child of 1, so slot 4 goes under 2.
  Node* insertPoint() const {
    if (last_->parent == root_) return last_;
    if (isLeftChild(last_)) return last_->parent;
    return last_->parent->next;
  }

  void heapify(Node* slot, bool up) {
    if (up) {
      while (slot->parent != root_ && wrongPos(slot->parent, slot)) {
        swapData(slot->parent, slot);
        slot = slot->parent;
      }
      return;
    }
    for (;;) {
      Node* s = slot;
      if (slot->left != nullptr && wrongPos(slot, slot->left)) s = slot->left;
      // The right child is compared with the winner so far, so it must beat the left child by more
      // than the tolerance. Below a slot of 1, children 0.5 and 0.5 send the left one up.
      if (slot->right != nullptr && wrongPos(s, slot->right)) s = slot->right;
      if (s == slot) return;
      swapData(slot, s);
      slot = s;
    }
  }

  Node* root_;
  // The last slot in level order, or the sentinel when the heap is empty.
  Node* last_;
  int size_ = 0;
};

// Slots of the heap under test in level order, through its tree links.
std::vector<CHeapNode*> levelOrder(CHeap& heap) {
  std::vector<CHeapNode*> slots;
  std::deque<CHeapNode*> queue;
  if (heap.top() != nullptr) queue.push_back(heap.top());
  while (!queue.empty()) {
    CHeapNode* n = queue.front();
    queue.pop_front();
    slots.push_back(n);
    if (CHeapNode* l = heap.getLeftChild(n)) queue.push_back(l);
    if (CHeapNode* r = heap.getRightChild(n)) queue.push_back(r);
  }
  return slots;
}

// Applies the same random operations to both heaps and compares every slot after each one, so a
// difference in layout is caught at the step that causes it, not later when it changes a pop.
TEST(CHeapAgainstLinkedReference, LongMixedSequencesOfNearEqualKeys) {
  const double bases[] = {0, 0.1, 0.25, 0.5, 1, 2.75};
  // Offsets on both sides of the 1e-10 tolerance, so chains of "equal" keys form.
  const double offsets[] = {0, 2e-11, -2e-11, 5e-11, -5e-11, 9e-11, -9e-11, 1e-10, -1e-10,
                            1.1e-10, -1.1e-10, 1.5e-10, -1.5e-10, 3e-10, -3e-10};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> baseOf(0, std::size(bases) - 1);
    std::uniform_int_distribution<int> offsetOf(0, std::size(offsets) - 1);
    std::uniform_int_distribution<int> op(0, 999);
    CHeap heap;
    LinkedHeap reference;
    std::vector<std::pair<double, void*>> outHeap, outReference;
    std::uintptr_t nextId = 1;
    // Seeds differ in how much the heap grows between clears (a few entries up to a few hundred).
    const int insertShare = 500 + 10 * static_cast<int>(seed);
    for (int step = 0; step < 6000; ++step) {
      const int r = op(gen);
      // Seed 1 inserts for r below 510, pops up to 835, deletes a random slot up to 998 and clears
      // at 999.
      if (r < insertShare) {
        const double key = bases[baseOf(gen)] + offsets[offsetOf(gen)];
        heap.insertNode(key, tag(nextId));
        reference.insert(key, tag(nextId));
        ++nextId;
      } else if (r < insertShare + (1000 - insertShare) * 2 / 3) {
        if (reference.size() == 0) continue;
        outHeap.emplace_back(heap.top()->getKey(), heap.top()->getData());
        outReference.emplace_back(reference.top()->key, reference.top()->data);
        heap.pop();
        reference.remove(reference.top());
      } else if (r < 999) {
        if (reference.size() == 0) continue;
        const std::vector<CHeapNode*> slots = levelOrder(heap);
        const std::vector<LinkedHeap::Node*> refSlots = reference.levelOrder();
        // Both slot lists are in level order and of equal length, so one index names the same
        // position in both heaps.
        const std::size_t victim = std::uniform_int_distribution<std::size_t>(0, slots.size() - 1)(gen);
        outHeap.emplace_back(slots[victim]->getKey(), slots[victim]->getData());
        outReference.emplace_back(refSlots[victim]->key, refSlots[victim]->data);
        heap.deleteNode(slots[victim]);
        reference.remove(refSlots[victim]);
      } else {
        heap.clear();
        reference.clear();
      }

      ASSERT_EQ(heap.getHeapSize(), reference.size()) << "seed " << seed << " step " << step;
      const std::vector<CHeapNode*> slots = levelOrder(heap);
      const std::vector<LinkedHeap::Node*> refSlots = reference.levelOrder();
      ASSERT_EQ(slots.size(), refSlots.size());
      for (std::size_t i = 0; i < slots.size(); ++i) {
        ASSERT_EQ(slots[i]->getKey(), refSlots[i]->key) << "seed " << seed << " step " << step;
        ASSERT_EQ(slots[i]->getData(), refSlots[i]->data) << "seed " << seed << " step " << step;
      }
    }
    // Drain what is left.
    while (reference.size() != 0) {
      outHeap.emplace_back(heap.top()->getKey(), heap.top()->getData());
      outReference.emplace_back(reference.top()->key, reference.top()->data);
      heap.pop();
      reference.remove(reference.top());
    }
    EXPECT_EQ(heap.getHeapSize(), 0);
    EXPECT_EQ(outHeap, outReference) << "seed " << seed;
    // Guards against a run that passes with few removals to compare, since entries dropped by
    // clear are not recorded.
    EXPECT_GT(outHeap.size(), 2000u);
  }
}

TEST(CHeapAgainstLinkedReference, LargeHeapWithNearEqualKeys) {
  // Large enough (beyond 65536 slots) for the sift-down path that large heaps take.
  std::mt19937 gen(99);
  std::uniform_int_distribution<int> baseOf(0, 40);
  const double offsets[] = {0, 5e-11, -5e-11, 1e-10, -1e-10, 1.5e-10, -1.5e-10};
  std::uniform_int_distribution<int> offsetOf(0, std::size(offsets) - 1);
  CHeap heap;
  LinkedHeap reference;
  std::vector<std::pair<double, void*>> outHeap, outReference;
  auto insert = [&](std::uintptr_t id) {
    // There are 41 bases and seven offsets for 150,000 entries, so exact and near ties are
    // plentiful.
    const double key = baseOf(gen) * 0.01 + offsets[offsetOf(gen)];
    heap.insertNode(key, tag(id));
    reference.insert(key, tag(id));
  };
  auto pop = [&] {
    outHeap.emplace_back(heap.top()->getKey(), heap.top()->getData());
    outReference.emplace_back(reference.top()->key, reference.top()->data);
    heap.pop();
    reference.remove(reference.top());
  };
  std::uintptr_t id = 1;
  for (; id <= 90000; ++id) insert(id);
  // Best-first style: pop one, push a few, until drained.
  while (reference.size() != 0) {
    pop();
    // A pop adds two entries half of the time, so the size hovers near 90,000 until the ids run
    // out, then falls through 65536 to zero.
    if (id < 150000 && gen() % 2 == 0) {
      insert(id++);
      insert(id++);
    }
  }
  EXPECT_EQ(heap.getHeapSize(), 0);
  ASSERT_EQ(outHeap.size(), outReference.size());
  // Here the order of removal is compared, not the slots after each step as in the test above.
  EXPECT_TRUE(outHeap == outReference);
}

}  // namespace
