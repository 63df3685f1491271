// SLICE's filtering queue must take entries out in exactly the order CHeap would: the order of
// near-equal keys decides which facility reaches a partition first, and with it the counters and
// the lists. Both heaps run the same long sequences of insertions and removals, with keys in
// clusters of exact ties and of differences just under, at and just over the tolerance.
#include <cstddef>
#include <ostream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "algorithms/slice/slice_heap.h"
#include "geometry/constants.h"
#include "index/heap.h"
#include "index/node.h"

namespace {

using slice_detail::SliceHeap;

struct Mix {
  const char* name;
  double insertShare;  // chance that a step inserts rather than removes
  std::vector<double> bases;
  std::vector<double> offsets;  // added to a base; multiples of the tolerance make near ties
};

void PrintTo(const Mix& mix, std::ostream* os) { *os << mix.name; }

class SliceHeapOrder : public ::testing::TestWithParam<Mix> {};

TEST_P(SliceHeapOrder, TakesEntriesOutInTheOrderOfCHeap) {
  const Mix& mix = GetParam();
  constexpr double tol = rknn::kHeapKeyTolerance;
  std::vector<CEntry> entries(4000);
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> chance(0, 1);
    std::uniform_int_distribution<std::size_t> base(0, mix.bases.size() - 1);
    std::uniform_int_distribution<std::size_t> offset(0, mix.offsets.size() - 1);
    CHeap reference;
    SliceHeap heap;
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
    KeyMixes, SliceHeapOrder,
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

TEST(SliceHeap, ClearKeepsItUsable) {
  std::vector<CEntry> entries(3);
  SliceHeap heap;
  heap.insert(2, &entries[0]);
  heap.insert(1, &entries[1]);
  heap.clear();
  EXPECT_TRUE(heap.empty());
  heap.insert(3, &entries[2]);
  EXPECT_EQ(heap.size(), 1);
  EXPECT_EQ(heap.top().entry, &entries[2]);
}

}  // namespace
