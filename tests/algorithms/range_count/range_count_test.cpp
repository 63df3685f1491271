// The range count against a hand-made facility tree whose node reads can be counted on paper:
// the strict range, the excluded facility, the early return at the k-th facility, and what the
// simulated buffer charges.
#include "algorithms/range_count/range_count.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/point.h"
#include "run/experiment.h"
#include "tests/algorithms/range_count/hand_made_tree.h"

namespace {

using rknn::testing::Leaf;

// Root 0 over leaf 2 = {1, 2} along y = 0.1, leaf 3 = {3, 4} along y = 0.8 on the right, and
// leaf 4 = {5, 6}, two facilities at the same location (0.3, 0.9).
const std::vector<Leaf> kFacilities = {
    {{1, 0.1, 0.1}, {2, 0.2, 0.1}},
    {{3, 0.8, 0.8}, {4, 0.9, 0.8}},
    {{5, 0.3, 0.9}, {6, 0.3, 0.9}},
};

class RangeCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rknn::testing::setUpHandMadeRun(kFacilities, {{{1, 0.5, 0.5}}}, {CPoint(0.5, 0.5)});
    ex().BUFFERSIZE = 10;
  }
  void TearDown() override { resetRunState(); }

  static bool count(double x, double y, double r2, int excluded) {
    CPoint p(x, y);
    return lessThanKInRange(&p, r2, excluded);
  }
};

// Squared distance from (0.2, 0.3) to facility 2: leaf 2's rectangle is exactly that far away.
double toFacility2() {
  const CPoint p(0.2, 0.3);
  const CPoint f(0.2, 0.1);
  return p.getDist(&f);
}

struct RangeCase {
  const char* name;
  double x, y, r2;
  int excluded;
  int k;
  bool fewerThanK;
  int reads;  // nodes expanded, root included
};

class RangeCountCaseTest : public RangeCountTest,
                           public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeCountCaseTest, AnswersAndChargesTheNodesItExpands) {
  const RangeCase& c = GetParam();
  ex().k = c.k;
  EXPECT_EQ(count(c.x, c.y, c.r2, c.excluded), c.fewerThanK);
  EXPECT_EQ(ex().VERIFY_PHASE_IO, c.reads);
  // A fresh buffer larger than the tree: every read is a miss.
  EXPECT_EQ(ex().VERIFY_BUFFERED_IO, c.reads);
  EXPECT_EQ(ex().FACILITY_TREE_IO, c.reads);
  // Nothing else is charged to the range count.
  EXPECT_EQ(ex().PRUNE_PHASE_IO, 0);
  EXPECT_EQ(ex().REFINE_PHASE_IO, 0);
  EXPECT_EQ(ex().USER_TREE_IO, 0);
  EXPECT_EQ(ex().EntryPrune_Node_Facility + ex().EntryPrune_Point_Facility, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeCountCaseTest,
    ::testing::Values(
        // The root's distance 0 is not below 0: nothing is read.
        RangeCase{"ZeroRadiusReadsNothing", 0.5, 0.5, 0, 0, 1, true, 0},
        RangeCase{"KOneFirstFacilityDecides", 0.15, 0.1, 1, 0, 1, false, 2},
        // Leaf 2 gives two, leaf 4 (nearer than leaf 3) the third: leaf 3 is never read.
        RangeCase{"EarlyReturnAtTheKthFacility", 0.15, 0.1, 1, 0, 3, false, 3},
        // Five facilities lie inside (facility 4 at 1.0525 does not): every leaf is read.
        RangeCase{"FewerThanKAfterTheWholeRange", 0.15, 0.1, 1, 0, 7, true, 4},
        RangeCase{"ExcludedFacilityNotCounted", 0.15, 0.1, 1, 1, 2, false, 3},
        RangeCase{"WithoutExclusionItCounts", 0.15, 0.1, 1, 0, 2, false, 2},
        RangeCase{"SameLocationCountsTwice", 0.3, 0.8, 0.02, 0, 2, false, 2},
        RangeCase{"SameLocationTwiceIsStillFewerThanThree", 0.3, 0.8, 0.02, 0, 3, true, 2},
        // Facility 2 lies exactly on the range boundary, and leaf 2 only touches the range: the
        // leaf is not read and nothing is counted.
        RangeCase{"TouchingNodeNotReadBoundaryFacilityNotCounted", 0.2, 0.3, toFacility2(), 0, 1,
                  true, 1},
        RangeCase{"JustInsideTheBoundaryCounts", 0.2, 0.3, std::nextafter(toFacility2(), 1.0), 0,
                  1, false, 2}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

TEST_F(RangeCountTest, BufferLargerThanTheTreeChargesEachNodeOncePerQuery) {
  ex().k = 7;
  EXPECT_TRUE(count(0.15, 0.1, 1, 0));
  EXPECT_TRUE(count(0.15, 0.1, 1, 0));
  EXPECT_EQ(ex().VERIFY_PHASE_IO, 8);
  EXPECT_EQ(ex().VERIFY_BUFFERED_IO, 4);
  EXPECT_EQ(ex().FACILITY_TREE_IO, 4);
}

TEST_F(RangeCountTest, BufferOfOneMissesOnAlternatingNodesAndHitsOnARepeat) {
  ex().BUFFERSIZE = 1;
  ex().k = 7;
  // root, leaf 2, leaf 4, leaf 3, then the same again: never the same node twice in a row.
  EXPECT_TRUE(count(0.15, 0.1, 1, 0));
  EXPECT_TRUE(count(0.15, 0.1, 1, 0));
  EXPECT_EQ(ex().VERIFY_PHASE_IO, 8);
  EXPECT_EQ(ex().VERIFY_BUFFERED_IO, 8);

  // A range that reaches no leaf reads only the root: twice in a row is a miss, then a hit.
  ex().bufferList.clear();
  EXPECT_TRUE(count(0.5, 0.5, 0.01, 0));
  EXPECT_TRUE(count(0.5, 0.5, 0.01, 0));
  EXPECT_EQ(ex().VERIFY_PHASE_IO, 10);
  EXPECT_EQ(ex().VERIFY_BUFFERED_IO, 9);
  EXPECT_EQ(ex().FACILITY_TREE_IO, 9);
}

TEST_F(RangeCountTest, OnlyAFacilityExactlyAtTheQueryIsTheQuerysOwn) {
  // Query 1 lies at (0.5, 0.5); facility 1 lies elsewhere, as under the "out" source.
  EXPECT_EQ(queryOwnFacility(1), 0);
  ex().queryTable[1]->loc = std::make_unique<CPoint>(0.1, 0.1);
  EXPECT_EQ(queryOwnFacility(1), 1);
}

}  // namespace
