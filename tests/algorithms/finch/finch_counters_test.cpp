// FINCH on hand-made trees small enough to follow every step on paper: the answers and every
// counter of a query, with a buffer larger than the tree and with a buffer of one node.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "algorithms/finch/finch.h"
#include "driver/registry.h"
#include "geometry/point.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/algorithms/range_count/hand_made_tree.h"
#include "tests/support/run_counters.h"

namespace {

using rknn::testing::currentCounters;
using rknn::testing::expectCounters;
using rknn::testing::Leaf;

// Facility tree: root 0 over leaf 2 = {1 (0.1,0.1), 2 (0.2,0.1)} and leaf 3 = {3 (0.8,0.8),
// 4 (0.9,0.8)}. Query 1 is facility 1. User tree: root 0 over leaf 2 = {1 (0.14,0.12),
// 2 (0.05,0.3)} and leaf 3 = {3 (0.6,0.2), 4 (0.1,0.9)}.
const std::vector<Leaf> kFacilities = {{{1, 0.1, 0.1}, {2, 0.2, 0.1}},
                                       {{3, 0.8, 0.8}, {4, 0.9, 0.8}}};
const std::vector<Leaf> kUsers = {{{1, 0.14, 0.12}, {2, 0.05, 0.3}},
                                  {{3, 0.6, 0.2}, {4, 0.1, 0.9}}};

class FinchCountersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rknn::testing::setUpHandMadeRun(kFacilities, kUsers, {CPoint(0.1, 0.1)});
    ex().k = 1;
  }
  void TearDown() override { resetRunState(); }

  static void run(int algo, int bufferSize) {
    ex().algoNum = algo;
    ex().BUFFERSIZE = bufferSize;
    ex().bufferList.clear();
    // As the query loop does: the row's release empties the record after the query.
    ex().releaseRecord = rknn::findAlgorithm(algo)->release;
    if (algo == 2) {
      FINCH_MONO(1);
    } else {
      FINCH_BRNN(1);
    }
  }
};

// Bichromatic, k = 1. Pruning reads the root and leaf 2; facility 1 is q itself, facility 2 is
// taken in (the SR was empty) and cuts the zone to [0, 0.15] x [0, 1], whose farthest corner
// (0, 1) sets maxRadius 0.82; leaf 3, at 0.98, is pruned unread. Refinement reads all three user
// nodes (the last entry first: leaf 3, then leaf 2), rules out user 3 (outside zoneMBR) and
// verifies users 4 (facility 3 is closer), 2 and 1 (answers). User 4's count reads the root and
// leaf 3; user 2's only the root, since leaf 2 exactly touches its range; user 1's the root and
// leaf 2.
TEST_F(FinchCountersTest, BichromaticWithABufferLargerThanTheTree) {
  run(7, 100);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{1, 2}));
  // Only leaf 3, never read while pruning, misses in verification.
  expectCounters(currentCounters(), {2, 5, 1, 3, 3, 3, 3, 2, 3, 4, 1, 3});
}

TEST_F(FinchCountersTest, BichromaticWithABufferOfOneNode) {
  run(7, 1);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{1, 2}));
  // Pruning ends on leaf 2; verification reads root, leaf 3 | root | root, leaf 2: only the
  // repeated root is a hit.
  expectCounters(currentCounters(), {2, 5, 4, 6, 3, 3, 3, 2, 3, 4, 1, 3});
}

// Monochromatic, k = 1 raised to 2. Facility 2 leaves the zone the whole square (every corner is
// beaten at most once), so leaf 3 is read and facility 3 taken in: the SR becomes (0, 0),
// (0.9, 0), (0.15, 1), (0, 1) with maxRadius 0.82, which prunes facility 4 at 1.13. Facility 2 is
// verified (root, leaf 2) and is an answer; facility 3, at 0.98 from q, is ruled out unverified.
TEST_F(FinchCountersTest, MonochromaticWithABufferLargerThanTheTree) {
  run(2, 100);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{2}));
  // Every node was read while pruning, so verification hits the buffer throughout.
  expectCounters(currentCounters(), {3, 2, 0, 3, 0, 0, 3, 4, 0, 0, 2, 0});
  EXPECT_EQ(ex().k, 1);
}

TEST_F(FinchCountersTest, MonochromaticWithABufferOfOneNode) {
  run(2, 1);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{2}));
  // Pruning ends on leaf 3; verification reads root, leaf 2, both misses.
  expectCounters(currentCounters(), {3, 2, 2, 5, 0, 0, 3, 4, 0, 0, 2, 0});
}

}  // namespace
