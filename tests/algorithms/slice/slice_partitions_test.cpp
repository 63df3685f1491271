// SLICE's partitions: the initial bounds (the farthest point of the unit square in each partition,
// for queries inside, on the sides and at the corners), offering arcs to a partition, and the
// walks that offer a facility to every partition within 90 degrees of it.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "algorithms/slice/slice.h"
#include "geometry/point.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/algorithms/range_count/hand_made_tree.h"
#include "tests/algorithms/slice/slice_fixture.h"

namespace {

using rknn::testing::bound;
using rknn::testing::initialisePartitions;
using rknn::testing::Leaf;

constexpr double kTolerance = 1e-11;

class SlicePartitionsTest : public ::testing::Test {
 protected:
  void TearDown() override { resetRunState(); }

  // One facility far from everything, so that the trees are valid; q is given.
  static void setUpQuery(CPoint q) {
    rknn::testing::setUpHandMadeRun({{{1, 0.5, 0.5}}}, {{{1, 0.5, 0.5}}}, {q});
    ex().k = 1;
  }
};

TEST_F(SlicePartitionsTest, FourPartitionsAroundTheCentreAllStartAtHalf) {
  setUpQuery(CPoint(0.5, 0.5));
  initialisePartitions(1, 4, false);
  for (int i = 0; i < 4; ++i) {
    const partitionInfo& partition = ex().queryTable[1]->partitions[i];
    // Each holds one corner, the farthest point of the square in it, exactly.
    EXPECT_EQ(partition.cornerDist, 0.5) << i;
    EXPECT_EQ(partition.upperArcs, (std::set<double>{0.5})) << i;
    EXPECT_TRUE(partition.minList.empty());
  }
  // Initialising does not touch the record's bounds.
  EXPECT_EQ(ex().queryTable[1]->maxBound, 50000);
  EXPECT_EQ(ex().queryTable[1]->minBound, 0);
}

TEST_F(SlicePartitionsTest, ACornerOnABoundaryIsBoundedByTheReflections) {
  // With eight partitions around the centre every corner lies on a boundary (45, 135, ...), so
  // no partition takes a corner: the reflections give both neighbours their value, the corner's
  // distance up to the rounding of the angle conversion.
  setUpQuery(CPoint(0.5, 0.5));
  initialisePartitions(1, 8, false);
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(bound(1, i), 0.5, kTolerance) << i;
    EXPECT_EQ(ex().queryTable[1]->partitions[i].cornerDist, bound(1, i));
  }
}

// The farthest squared distance from q of the points of the unit square that partition i (closed)
// holds, found by sampling the square's border densely (the farthest point of the convex region
// lies on the border), or -1 when the partition holds no point of the square but q.
double farthestSampled(const CPoint& q, int i) {
  const double c = ex().angle_range * i;
  const double d = c + ex().angle_range;
  double farthest = -1;
  constexpr int kSteps = 4000;
  for (int side = 0; side < 4; ++side) {
    for (int s = 0; s <= kSteps; ++s) {
      const double t = static_cast<double>(s) / kSteps;
      const CPoint p = side == 0 ? CPoint(t, 0) : side == 1 ? CPoint(1, t)
                     : side == 2 ? CPoint(t, 1) : CPoint(0, t);
      if (p.getDist(&q) == 0) continue;
      const double a = q.getAngle(&p);
      // Points a hair outside the closed range still count, so that sampling errs on the safe side.
      const bool inside = (a >= c - 1e-9 && a <= d + 1e-9) || (d >= 360 - 1e-9 && a <= 1e-9);
      if (inside) farthest = std::max(farthest, p.getDist(&q));
    }
  }
  return farthest;
}

// Queries on each side and at each corner, and inside the square near a side or a corner, for
// every number of partitions: no partition may start with a bound below the farthest point of the
// square it holds, or it would prune true answers before any facility is seen. Partitions wider
// than 90 degrees (2, 3 and 6 of them) can hold two corners, or a side's perpendicular.
TEST_F(SlicePartitionsTest, InitialBoundsCoverTheWholeSquare) {
  const std::vector<std::pair<double, double>> queries = {
      {0, 0.375}, {1, 0.625}, {0.25, 1}, {0.5, 0}, {0, 0},    {1, 0},     {0, 1},
      {1, 1},     {0.5, 0.5}, {0.1, 0.78}, {0.05, 0.3}, {0.97, 0.02}, {0.6, 0.999}};
  for (int partitions : {2, 3, 4, 6, 7, 8, 12, 24}) {
    for (auto [x, y] : queries) {
      setUpQuery(CPoint(x, y));
      initialisePartitions(1, partitions, false);
      const CPoint q(x, y);
      for (int i = 0; i < partitions; ++i) {
        const double value = bound(1, i);
        EXPECT_EQ(ex().queryTable[1]->partitions[i].upperArcs.size(), 1u);
        // A bound that prunes nothing is at most the sentinel of a partition without a corner.
        EXPECT_LE(value, 10);
        const double farthest = farthestSampled(q, i);
        EXPECT_GE(value + kTolerance, farthest)
            << "pNum " << partitions << ", q (" << x << ", " << y << "), partition " << i;
      }
      resetRunState();
    }
  }
}

TEST_F(SlicePartitionsTest, AQueryOnASideIsNotCutOffByItsOwnMirrorImage) {
  // q on the left side is its own mirror image across x = 0. Offered as a facility at distance 0,
  // that image would give partition 0 (0 to 30 degrees, pointing into the square) the bound 0.
  setUpQuery(CPoint(0, 0.375));
  initialisePartitions(1, 12, false);
  EXPECT_NEAR(bound(1, 0), 1 + std::pow(std::tan(30 * 3.141592653589 / 180), 2), 1e-9);
  // Partition 6 (180 to 210 degrees) points wholly out of the square: it holds no point of the
  // square, and gets the sentinel that prunes nothing until facilities lower it.
  EXPECT_EQ(bound(1, 6), 10);
  EXPECT_EQ(ex().queryTable[1]->partitions[6].cornerDist, 10);
}

class UpdateArcTest : public SlicePartitionsTest {
 protected:
  void SetUp() override {
    setUpQuery(CPoint(0.5, 0.5));
    initialisePartitions(1, 4, false);
  }
  partitionInfo& partition(int i) { return ex().queryTable[1]->partitions[i]; }
};

TEST_F(UpdateArcTest, ALowerArcEqualToTheBoundIsSignificant) {
  CPoint f(0.9, 0.5);
  updateArc(0.5, 50000, 0, 1, &f, 7);
  ASSERT_EQ(partition(0).minList.size(), 1u);
  EXPECT_EQ(partition(0).minList.front()->objID, 7);
  EXPECT_EQ(partition(0).minList.front()->lowerArc, 0.5);
  EXPECT_EQ(ex().num_infObj, 1);
  EXPECT_EQ(sliceRun().num_of_points_minList, 1);
  // Beyond the bound (here also beyond every point of the square in the partition): not kept.
  updateArc(std::nextafter(0.5, 1.0), 50000, 0, 1, &f, 8);
  EXPECT_EQ(partition(0).minList.size(), 1u);
}

TEST_F(UpdateArcTest, AMissingUpperArcKeepsTheBoundButTheFacilityMayBeSignificant) {
  CPoint f(0.75, 0.5);  // at angle 0: 90 degrees from the far end of partition 0
  updateZone(&f, 1, 3);
  EXPECT_EQ(partition(0).upperArcs, (std::set<double>{0.5}));
  EXPECT_EQ(partition(0).minList.size(), 1u);
  EXPECT_FALSE(ex().FLAG);
  EXPECT_EQ(ex().queryTable[1]->maxBound, 50000);  // no upper arc was inserted anywhere
}

TEST_F(UpdateArcTest, TheBoundIsTheKthSmallestUpperArcCountedWithRepetitions) {
  ex().k = 2;
  CPoint f(0.6, 0.6);
  updateArc(0.01, 0.2, 0, 1, &f, 1);  // {0.2, 0.5}: the initial value still counts
  EXPECT_EQ(bound(1, 0), 0.5);
  EXPECT_TRUE(ex().FLAG);             // the record's bounds still hold their initial values
  updateArc(0.01, 0.2, 0, 1, &f, 2);  // 0.2 twice: the bound drops to 0.2, one value is stored
  EXPECT_EQ(partition(0).upperArcs, (std::set<double>{0.2}));
  updateArc(0.01, 0.1, 0, 1, &f, 3);  // {0.1, 0.2, 0.2}: the second smallest is still 0.2
  EXPECT_EQ(partition(0).upperArcs, (std::set<double>{0.1, 0.2}));
  updateArc(0.01, 0.05, 0, 1, &f, 4);
  EXPECT_EQ(partition(0).upperArcs, (std::set<double>{0.05, 0.1}));
}

TEST_F(UpdateArcTest, TheRecordsBoundsFollowTheFirstUpperArc) {
  // At 45 degrees in partition 0, 45 degrees from both of its ends: upper arc 0.08 / (4 * 0.5).
  CPoint f(0.7, 0.7);
  updateZone(&f, 1, 5);
  EXPECT_NEAR(bound(1, 0), 0.04, kTolerance);
  EXPECT_EQ(ex().queryTable[1]->minBound, bound(1, 0));
  EXPECT_EQ(ex().queryTable[1]->maxBound, 0.5);
}

TEST_F(UpdateArcTest, TheMonochromaticMapHoldsAFacilityOnceAndBorrowsItsPoint) {
  ex().isMono = true;
  CPoint f(0.6, 0.55);  // significant for partitions 0, 1 and 3
  updateZone(&f, 1, 9);
  int lists = 0;
  for (int i = 0; i < 4; ++i) lists += static_cast<int>(partition(i).minList.size());
  EXPECT_EQ(lists, 3);
  ASSERT_EQ(ex().queryTable[1]->facilityMap.size(), 1u);
  EXPECT_EQ(ex().queryTable[1]->facilityMap.at(9), partition(0).minList.front()->loc.get());
}

class TwoPartitionsTest : public SlicePartitionsTest,
                          public ::testing::WithParamInterface<std::pair<double, double>> {};

// With two partitions both neighbours of a facility's partition are the same partition: it must be
// offered the arcs once, or the facility counts twice at verification. A facility exactly on the
// boundary direction (0 or 180 degrees) made the walk come back to its start forever.
TEST_P(TwoPartitionsTest, EveryPartitionIsOfferedAFacilityOnce) {
  setUpQuery(CPoint(0.5, 0.5));
  initialisePartitions(1, 2, false);
  CPoint f(GetParam().first, GetParam().second);
  updateZone(&f, 1, 4);
  EXPECT_EQ(ex().queryTable[1]->partitions[0].minList.size(), 1u);
  EXPECT_EQ(ex().queryTable[1]->partitions[1].minList.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Directions, TwoPartitionsTest,
                         ::testing::Values(std::make_pair(0.7, 0.6), std::make_pair(0.8, 0.5),
                                           std::make_pair(0.2, 0.5), std::make_pair(0.3, 0.3)));

TEST_F(SlicePartitionsTest, ADirectionOfExactly360IsInTheLastPartition) {
  setUpQuery(CPoint(0.5, 0.5));
  initialisePartitions(1, 12, false);
  EXPECT_EQ(slicePartitionOf(360), 11);
  EXPECT_EQ(slicePartitionOf(0), 0);
  EXPECT_EQ(slicePartitionOf(30), 1);
  // A facility seen at exactly 360 degrees is offered to both partitions around the direction 0.
  CPoint f(0.8, std::nextafter(0.5, 0.0));
  ASSERT_EQ(ex().queryTable[1]->loc->getAngle(&f), 360);
  updateZone(&f, 1, 2);
  EXPECT_EQ(ex().queryTable[1]->partitions[11].minList.size(), 1u);
  EXPECT_EQ(ex().queryTable[1]->partitions[0].minList.size(), 1u);
}

}  // namespace
