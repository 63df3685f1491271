// SLICE's verification and pruning tests on partition states set up by hand, where each rule can
// be seen on its own: the k-th-lower-arc shortcut, the end of the scan, near ties, users at their
// bound, entries that contain q, and entries whose corner angles round onto a boundary or 360.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "algorithms/slice/slice.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/algorithms/range_count/hand_made_tree.h"
#include "tests/algorithms/slice/slice_fixture.h"

namespace {

class SliceVerifyTest : public ::testing::Test {
 protected:
  // q = (0.5, 0.5), four partitions, every bound 0.5, nothing significant yet.
  void SetUp() override {
    rknn::testing::setUpHandMadeRun({{{1, 0.5, 0.5}}}, {{{1, 0.5, 0.5}}}, {CPoint(0.5, 0.5)});
    ex().k = 1;
    rknn::testing::initialisePartitions(1, 4, false);
    for (partitionInfo& partition : record().partitions) {
      partition.arcBound = 0.5;
      partition.kthDist = 0;
      partition.upperArcs.clear();
    }
    record().maxBound = 0.5;
    record().minBound = 0.5;
    record().minKthDist = 0;
  }
  void TearDown() override { resetRunState(); }

  static queryInfo& record() { return *ex().queryTable[1]; }
  static void addSignificant(int i, int id, double lowerArc, CPoint at) {
    auto object = std::make_unique<minObject>();
    object->objID = id;
    object->lowerArc = lowerArc;
    object->loc = std::make_unique<CPoint>(at);
    record().partitions[i].minList.push_back(std::move(object));
  }
};

TEST_F(SliceVerifyTest, ACandidateWellInsideEveryKthLowerArcIsAcceptedUnseen) {
  // A facility on the candidate itself, which would count, is not even looked at.
  CPoint p(0.5, 0.5 + std::sqrt(0.01) - 1e-6);
  addSignificant(1, 2, 0, p);
  record().partitions[1].kthDist = 0.02;
  record().minKthDist = 0.01;
  EXPECT_TRUE(isRkNN(&p, 1));
  // Within 1e-11 of minKthDist the shortcut does not apply, nor that of the partition's own
  // kthDist when it is as close: the scan finds the facility.
  record().minKthDist = p.getDist(record().loc.get()) + 5e-12;
  record().partitions[1].kthDist = record().minKthDist;
  EXPECT_FALSE(isRkNN(&p, 1));
}

// The lower arcs are computed, so the scan ends only at one clearly beyond the candidate's
// distance (a relative 1e-9); a facility whose arc is a rounding step from it is still counted.
TEST_F(SliceVerifyTest, TheScanStopsAtTheFirstLowerArcClearlyBeyondTheCandidate) {
  CPoint p(0.5, 0.8);  // partition 1
  const double d = p.getDist(record().loc.get());
  addSignificant(1, 2, d / 2, CPoint(0.9, 0.9));            // looked at, farther than q
  addSignificant(1, 3, d * (1 + 1e-6), CPoint(0.5, 0.81));  // its arc says it cannot be closer
  EXPECT_TRUE(isRkNN(&p, 1));
  for (double arc : {d, std::nextafter(d, 0.0), std::nextafter(d, 1.0)}) {
    record().partitions[1].minList.back()->lowerArc = arc;
    EXPECT_FALSE(isRkNN(&p, 1)) << arc;
  }
}

// A facility closer to the candidate than q by less than 1e-11 still counts, in both forms, as it
// does in the range count and the reference; one exactly as far as q counts in neither.
TEST_F(SliceVerifyTest, StrictlyCloserCountsHoweverSmallTheMargin) {
  CPoint p(0.5, 0.8);
  const double d = p.getDist(record().loc.get());
  const CPoint nearlyTied(0.5 + std::sqrt(d - 5e-12), 0.8);
  ASSERT_GT(d - nearlyTied.getDist(&p), 0);
  ASSERT_LT(d - nearlyTied.getDist(&p), 1e-11);
  const CPoint tied(0.5, 0.8 + (0.8 - 0.5));  // mirror image of q across p
  ASSERT_EQ(tied.getDist(&p), d);
  for (bool mono : {false, true}) {
    ex().isMono = mono;
    record().partitions[1].minList.clear();
    addSignificant(1, 2, 0, tied);
    EXPECT_TRUE(isRkNN(&p, 1)) << mono;
    addSignificant(1, 3, 0, nearlyTied);
    EXPECT_FALSE(isRkNN(&p, 1)) << mono;
  }
}

TEST_F(SliceVerifyTest, AUserAtItsBoundGoesToVerification) {
  // Every bound 1/16, the squared distance of (0.5, 0.75): a point there lies on the bisector
  // that set the bound, as far from that facility as from q, and can be an answer.
  for (partitionInfo& partition : record().partitions) partition.arcBound = 0.0625;
  record().minBound = 0.01;
  auto userAt = [](double y) { return CRectangle(std::array<double, 2>{0.5, y}.data()); };
  CRectangle atBound = userAt(0.75);
  CRectangle justBeyond = userAt(0.75 + 1e-11);
  CRectangle beyond = userAt(0.75 + 1e-9);
  EXPECT_FALSE(UserFiltering(&atBound, 1, -1));
  EXPECT_FALSE(UserFiltering(&justBeyond, 1, -1));
  EXPECT_TRUE(UserFiltering(&beyond, 1, -1));
  // A node whose nearest point is that user is kept as well, or the user would be lost with it.
  double low[2] = {0.5, 0.75};
  double high[2] = {0.625, 0.875};
  CRectangle node(low, high);
  EXPECT_FALSE(UserFiltering(&node, 1, 4));
  double lowBeyond[2] = {0.5, 0.75 + 1e-6};
  CRectangle nodeBeyond(lowBeyond, high);
  EXPECT_TRUE(UserFiltering(&nodeBeyond, 1, 4));
}

TEST_F(SliceVerifyTest, AUserTreeEntryThatContainsQIsNeverPruned) {
  for (partitionInfo& partition : record().partitions) partition.arcBound = 0;
  record().maxBound = 0;
  record().minBound = 0;
  double low[2] = {0.5, 0.1};
  double high[2] = {0.9, 0.5};  // q is its corner
  CRectangle node(low, high);
  EXPECT_FALSE(UserFiltering(&node, 1, 3));
  double far[2] = {0.9, 0.1};
  CRectangle user(far);
  EXPECT_TRUE(UserFiltering(&user, 1, -2));
}

// A point straight below q is seen at 269.99999999997 degrees (the angle conversion's pi is a
// hair short), so it lies in partition 2, but single precision rounds it onto the boundary 270. A
// node there must also be tested against partition 2: partition 3 never meets it.
TEST_F(SliceVerifyTest, ANodeSeenExactlyOnABoundaryIsTestedInThePartitionBelow) {
  record().partitions[3].arcBound = 0.01;
  record().minBound = 0.01;
  double at[2] = {0.5, 0.2};
  const CPoint p(at[0], at[1]);
  ASSERT_LT(record().loc->getAngle(&p), 270);
  ASSERT_EQ(slicePartitionOf(record().loc->getAngle(&p)), 2);
  CRectangle node(at);
  double lo = 0, hi = 0;
  node.getMaxMinAngle(&lo, &hi, record().loc.get());
  ASSERT_EQ(lo, 270);
  EXPECT_FALSE(UserFiltering(&node, 1, 3));
  EXPECT_FALSE(UserFiltering(&node, 1, -3));
}

// Corner angles reach the index computations in single precision. A corner a hair below the
// direction 0 is seen at exactly 360, and a node seen up to 270.00009155 degrees reaches exactly
// 360 after the facility test adds its 89.9999: both name partition pNum, one past the last. They
// are treated as the last partition.
TEST_F(SliceVerifyTest, RangesEndingExactlyAt360UseTheLastPartition) {
  CPoint* q = record().loc.get();
  double low[2] = {0.6, 0.3};
  double high[2] = {0.7, std::nextafter(0.5, 0.0)};
  CRectangle users(low, high);
  double lo = 0, hi = 0;
  users.getMaxMinAngle(&lo, &hi, q);
  ASSERT_EQ(hi, 360);
  ASSERT_LT(hi - lo, 180);
  EXPECT_FALSE(UserFiltering(&users, 1, 5));

  const double rad = 270.00009 * 3.141592653589 / 180;
  double corner[2] = {0.5 + 0.3 * std::cos(rad), 0.5 + 0.3 * std::sin(rad)};
  CRectangle facilities(corner);
  facilities.getMaxMinAngle(&lo, &hi, q);
  ASSERT_EQ(static_cast<float>(hi + 89.9999f), 360.0f);
  record().maxBound = 0.5;
  record().minBound = 0.001;
  for (partitionInfo& partition : record().partitions) partition.upperArcs = {0.5};
  EXPECT_FALSE(FacilityPruned(&facilities, 1, 6));
}

}  // namespace
