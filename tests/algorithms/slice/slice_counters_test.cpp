// One SLICE query small enough to follow every step on paper, with all of its counters.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "algorithms/slice/slice.h"
#include "driver/registry.h"
#include "geometry/point.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/algorithms/range_count/hand_made_tree.h"
#include "tests/algorithms/slice/slice_fixture.h"

namespace {

using rknn::testing::Leaf;

// q = facility 1 at the centre, four partitions of 90 degrees, k = 1.
// Facility tree: root 0 over leaf 2 = {1 (0.5,0.5), 2 (0.75,0.5), 3 (0.25,0.75)} and leaf 3 =
// {4 (0.95,0.05)}. User tree: root 0 over leaf 2 = {1 (0.9,0.5), 2 (0.5,0.1), 4 (0.55,0.5),
// 5 (0.9,0.1)} and leaf 3 = {3 (0.2,0.8), 6 (0.1,0.9)}.
const std::vector<Leaf> kFacilities = {{{1, 0.5, 0.5}, {2, 0.75, 0.5}, {3, 0.25, 0.75}},
                                       {{4, 0.95, 0.05}}};
const std::vector<Leaf> kUsers = {{{1, 0.9, 0.5}, {2, 0.5, 0.1}, {4, 0.55, 0.5}, {5, 0.9, 0.1}},
                                  {{3, 0.2, 0.8}, {6, 0.1, 0.9}}};

class SliceCountersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rknn::testing::setUpHandMadeRun(kFacilities, kUsers, {CPoint(0.5, 0.5)});
    ex().k = 1;
    ex().pNum = 4;
    ex().algoNum = 10;
  }
  void TearDown() override { resetRunState(); }
};

// Every partition starts at 0.5 (one corner each). Filtering: the root and leaf 2 contain q; in
// leaf 2, facility 1 is q itself, facility 2 (angle 0, on the boundary of partitions 0 and 3) is
// significant for 0 and 3 with lower arc 1/64 and no upper arc, facility 3 (135 degrees) sets
// partition 1's bound to about 1/16 and is significant for 0, 1 and 2. Leaf 3 is seen at 315
// degrees; the circle around the far end of partition 2's bound arc reaches it, so it is read:
// facility 4 sets partition 3's bound to 0.2025 and is significant for 3, 2 and 0.
TEST_F(SliceCountersTest, FilteringByHand) {
  rknn::testing::initialiseAndFilter(1, 4, false);
  const queryInfo& record = *ex().queryTable[1];
  EXPECT_EQ(ex().EntryPrune_Node_Facility, 3);
  EXPECT_EQ(ex().EntryPrune_Point_Facility, 4);
  EXPECT_EQ(ex().PRUNE_PHASE_IO, 3);
  EXPECT_EQ(ex().FACILITY_TREE_IO, 3);
  EXPECT_EQ(ex().num_infObj, 8);
  EXPECT_EQ(sliceRun().num_of_points_minList, 8);

  const std::vector<std::vector<int>> significant = {{2, 3, 4}, {3}, {3, 4}, {2, 4}};
  const std::vector<double> bounds = {0.5, 0.0625, 0.5, 0.2025};
  const std::vector<double> kth = {1 / 64.0, 1 / 32.0, 0.0625, 1 / 64.0};
  for (int i = 0; i < 4; ++i) {
    const partitionInfo& partition = record.partitions[i];
    std::vector<int> ids;
    for (const auto& object : partition.minList) ids.push_back(object->objID);
    EXPECT_EQ(ids, significant[i]) << i;  // in ascending lower arc
    EXPECT_NEAR(partition.arcBound, bounds[i], 1e-11) << i;
    EXPECT_NEAR(partition.kthDist, kth[i], 1e-11) << i;
    EXPECT_TRUE(partition.upperArcs.empty());
  }
  EXPECT_EQ(record.minKthDist, 1 / 64.0);
  EXPECT_EQ(record.maxBound, 0.5);
  EXPECT_NEAR(record.minBound, 0.0625, 1e-11);
}

// Verification: leaf 3 (seen only in partition 1, nearer than 0.0625 nowhere) is pruned. In leaf
// 2, user 5 lies beyond partition 3's bound; user 4 is inside minKthDist and accepted at once;
// user 2 (partition 2) looks at facility 3, which is farther than q, and stops at facility 4,
// whose lower arc 0.2025 is not below its distance 0.16; user 1 finds facility 2 closer.
TEST_F(SliceCountersTest, QueryByHand) {
  ex().releaseRecord = rknn::findAlgorithm(10)->release;
  SLICE_BRNN(1, 4);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, (std::set<int>{2, 4}));
  EXPECT_EQ(ex().EntryPrune_Node_User, 3);
  EXPECT_EQ(ex().EntryPrune_Point_User, 4);
  EXPECT_EQ(ex().REFINE_PHASE_IO, 2);
  EXPECT_EQ(ex().USER_TREE_IO, 2);
  EXPECT_EQ(ex().UCandidates, 3);
  // No facility-tree read after filtering, no buffered read anywhere.
  EXPECT_EQ(ex().PRUNE_PHASE_IO, 3);
  EXPECT_EQ(ex().FACILITY_TREE_IO, 3);
  EXPECT_EQ(ex().VERIFY_PHASE_IO, 0);
  EXPECT_EQ(ex().VERIFY_BUFFERED_IO, 0);
  EXPECT_EQ(ex().num_infObj, 8);
  EXPECT_EQ(sliceRun().num_of_points_minList, 8);
  EXPECT_TRUE(ex().queryTable[1]->partitions.empty());
}

}  // namespace
