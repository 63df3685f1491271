// CEntryHeap must take entries out in exactly the order CHeap would: the order of near-equal keys
// decides which facility a best-first walk meets first, and with it the counters, the lists and
// the nodes read. Both heaps run the same long sequences, in the pattern of a tree walk (take the
// top, queue a node's children) and as random mixes of insertions and removals, with keys in
// clusters of exact ties and of differences just under, at and just over the tolerance.
#include "index/entry_heap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "geometry/constants.h"
#include "index/heap.h"
#include "index/node.h"

namespace {

// ---- The walk pattern: pop the top, queue up to a node's children ----
namespace walk {
struct Mix {
  const char* name;
  int maxChildren;  // children queued after a pop: 0 to maxChildren
  std::vector<double> bases;
  std::vector<double> offsets;  // added to a base; multiples of the tolerance make near ties
};

void PrintTo(const Mix& mix, std::ostream* os) { *os << mix.name; }

class EntryHeapWalkOrder : public ::testing::TestWithParam<Mix> {};

TEST_P(EntryHeapWalkOrder, TakesEntriesOutInTheOrderOfCHeap) {
  const Mix& mix = GetParam();
  constexpr double tol = rknn::kHeapKeyTolerance;
  std::vector<CEntry> entries(5000);
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> children(0, mix.maxChildren);
    std::uniform_int_distribution<std::size_t> base(0, mix.bases.size() - 1);
    std::uniform_int_distribution<std::size_t> offset(0, mix.offsets.size() - 1);
    CHeap reference;
    CEntryHeap heap;
    reference.insertNode(0, &entries[0]);
    heap.insert(0, &entries[0]);
    std::size_t next = 1;
    while (!heap.empty()) {
      ASSERT_EQ(heap.size(), reference.getHeapSize());
      ASSERT_EQ(heap.top().entry, reference.top()->getData()) << mix.name << " seed " << seed;
      ASSERT_EQ(heap.top().key, reference.top()->getKey());
      heap.pop();
      reference.pop();
      int c = children(random);
      if (heap.empty() && c == 0) c = 1;  // a leaf on an empty heap would end the run early
      for (; c > 0 && next < entries.size(); --c, ++next) {
        const double key = mix.bases[base(random)] + mix.offsets[offset(random)] * tol;
        reference.insertNode(key, &entries[next]);
        heap.insert(key, &entries[next]);
      }
    }
    EXPECT_EQ(reference.getHeapSize(), 0);
    EXPECT_EQ(next, entries.size()) << "the sequence ended before every entry was queued";
  }
}

INSTANTIATE_TEST_SUITE_P(
    WalkKeyMixes, EntryHeapWalkOrder,
    ::testing::Values(
        // Exact ties only, as entries that all contain q (key 0) or share a location.
        Mix{"ties", 4, {0, 1e-5, 2e-5}, {0}},
        // Chains of keys each within the tolerance of the next, which the tolerant comparison
        // does not order transitively.
        Mix{"nearTies", 4, {0, 1e-5}, {0, 0.3, 0.6, 0.9, 1.0, 1.1, 1.5, 2.0, 2.5}},
        // Wide nodes, as the facility tree's (hundreds in the heap before it empties).
        Mix{"wideNodes", 12, {0, 1e-6, 2e-6, 5e-6, 1e-5}, {0, 0.5, 1.0, 1.5, 3.0, 10.0}},
        // Well separated keys with some exact repeats.
        Mix{"separated", 5, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, {0, 1e6, 2e6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CEntryHeap, ClearKeepsItUsable) {
  std::vector<CEntry> entries(3);
  CEntryHeap heap;
  heap.insert(2, &entries[0]);
  heap.insert(1, &entries[1]);
  heap.clear();
  EXPECT_TRUE(heap.empty());
  heap.insert(3, &entries[2]);
  EXPECT_EQ(heap.size(), 1);
  EXPECT_EQ(heap.top().entry, &entries[2]);
}

}  // namespace walk

// ---- Random mixes of insertions and removals ----
namespace mix {
struct Mix {
  const char* name;
  double insertShare;  // chance that a step inserts rather than removes
  std::vector<double> bases;
  std::vector<double> offsets;  // added to a base; multiples of the tolerance make near ties
};

void PrintTo(const Mix& mix, std::ostream* os) { *os << mix.name; }

class EntryHeapMixOrder : public ::testing::TestWithParam<Mix> {};

TEST_P(EntryHeapMixOrder, TakesEntriesOutInTheOrderOfCHeap) {
  const Mix& mix = GetParam();
  constexpr double tol = rknn::kHeapKeyTolerance;
  std::vector<CEntry> entries(4000);
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> chance(0, 1);
    std::uniform_int_distribution<std::size_t> base(0, mix.bases.size() - 1);
    std::uniform_int_distribution<std::size_t> offset(0, mix.offsets.size() - 1);
    CHeap reference;
    CEntryHeap heap;
    std::size_t next = 0;
    while (next < entries.size()) {
      if (heap.empty() || chance(random) < mix.insertShare) {
        const double key = mix.bases[base(random)] + mix.offsets[offset(random)] * tol;
        reference.insertNode(key, &entries[next]);
        heap.insert(key, &entries[next]);
        ++next;
      } else {
        ASSERT_EQ(heap.top().entry, reference.top()->getData()) << mix.name << " seed " << seed;
        ASSERT_EQ(heap.top().key, reference.top()->getKey());
        heap.pop();
        reference.pop();
      }
      ASSERT_EQ(heap.size(), reference.getHeapSize());
    }
    while (!heap.empty()) {
      ASSERT_EQ(heap.top().entry, reference.top()->getData()) << mix.name << " seed " << seed;
      heap.pop();
      reference.pop();
    }
    EXPECT_EQ(reference.getHeapSize(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    MixKeyMixes, EntryHeapMixOrder,
    ::testing::Values(
        // Exact ties only, as entries that all contain q (key 0) or share a location.
        Mix{"ties", 0.6, {0, 1e-5, 2e-5}, {0}},
        // Chains of keys each within the tolerance of the next, which the tolerant comparison
        // does not order transitively.
        Mix{"nearTies", 0.55, {0, 1e-5}, {0, 0.3, 0.6, 0.9, 1.0, 1.1, 1.5, 2.0, 2.5}},
        // Mostly growing, as in the filtering (hundreds in the heap before it empties).
        Mix{"growing", 0.8, {0, 1e-6, 2e-6, 5e-6, 1e-5}, {0, 0.5, 1.0, 1.5, 3.0, 10.0}},
        // Well separated keys with some exact repeats.
        Mix{"separated", 0.5, {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}, {0, 1e6, 2e6}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace mix

}  // namespace
