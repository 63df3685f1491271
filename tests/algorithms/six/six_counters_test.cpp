// SIX on hand-made trees small enough to follow every step on paper: the answers, and every
// counter of a query, with a buffer larger than the tree and with a buffer of one node.
#include <gtest/gtest.h>

#include <vector>

#include "algorithms/six/six.h"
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

class SixCountersTest : public ::testing::Test {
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
    if (algo == 1) {
      SIX_MONO(1);
    } else {
      SIX_BRNN(1);
    }
  }
};

// Bichromatic, k = 1. Pruning reads the root and leaf 2, offers facility 2 (facility 1 is q
// itself) and prunes leaf 3 beyond sector 0's new bound 0.01. Refinement reads all three user
// nodes, prunes user 3 and verifies users 4 (facility 3 is closer), 2 and 1 (answers). User 4's
// count reads the root and leaf 3; user 2's only the root, since leaf 2 exactly touches its range;
// user 1's the root and leaf 2.
TEST_F(SixCountersTest, BichromaticWithABufferLargerThanTheTree) {
  run(6, 100);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{1, 2}));
  // Only leaf 3, never read while pruning, misses in verification: the facility-tree reads of
  // the query are its three distinct nodes.
  expectCounters(currentCounters(), {2, 5, 1, 3, 3, 3, 3, 2, 3, 4, 1, 3});
}

TEST_F(SixCountersTest, BichromaticWithABufferOfOneNode) {
  run(6, 1);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{1, 2}));
  // Verification reads root, leaf 3 | root | root, leaf 2: only the repeated root is a hit.
  expectCounters(currentCounters(), {2, 5, 4, 6, 3, 3, 3, 2, 3, 4, 1, 3});
}

// The same run with users 1 and 2 swapped inside their leaf. With a buffer of one node only the
// order of the counts shows: the last entry of a node is taken first, so user 1 (root, leaf 2)
// comes before user 2 (root only) and every read misses, where taking the entries in entry order
// would let user 2's root follow user 4's and hit.
TEST_F(SixCountersTest, BichromaticTakesTheLastEntryOfANodeFirst) {
  rknn::testing::setUpHandMadeRun(kFacilities,
                                  {{{2, 0.05, 0.3}, {1, 0.14, 0.12}}, kUsers[1]},
                                  {CPoint(0.1, 0.1)});
  ex().k = 1;
  run(6, 1);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{1, 2}));
  // Verification reads root, leaf 3 | root, leaf 2 | root.
  expectCounters(currentCounters(), {2, 5, 5, 7, 3, 3, 3, 2, 3, 4, 1, 3});
}

// Monochromatic, k = 1, so sectors keep two facilities and the count allows two. Sector 0 takes
// facility 2, then facility 3 (leaf 3 is read while the sentinel still bounds the sector), then
// prunes facility 4. Facility 2 is an answer; facility 3 is not (facility 4 is closer).
TEST_F(SixCountersTest, MonochromaticWithABufferLargerThanTheTree) {
  run(1, 100);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{2}));
  // Every node was read while pruning, so verification hits the buffer throughout.
  expectCounters(currentCounters(), {3, 4, 0, 3, 0, 0, 3, 4, 0, 0, 2, 2});
  EXPECT_EQ(ex().k, 1);
}

TEST_F(SixCountersTest, MonochromaticWithABufferOfOneNode) {
  run(1, 1);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{2}));
  // Pruning ends on leaf 3; verification reads root, leaf 2 | root, leaf 3, all misses.
  expectCounters(currentCounters(), {3, 4, 4, 7, 0, 0, 3, 4, 0, 0, 2, 2});
}

}  // namespace
