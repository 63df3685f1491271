// SIX's sector bookkeeping and sector tests on hand-made query records, without any tree: what a
// facility does to its sector's set and the record's bounds, and which rectangles the current
// bounds prune.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "algorithms/six/six.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "run/experiment.h"
#include "run/query_record.h"

namespace {

constexpr double kQx = 0.5;
constexpr double kQy = 0.5;
// Offsets from q in sixteenths keep every squared distance exact: (4, 3), (3, 4) and (5, 0) are
// all at exactly 25/256.
constexpr double kSixteenth = 1.0 / 16;
constexpr double kUnit = 1.0 / 256;  // squared distances of such offsets are multiples of it

class SixSectorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetRunState();
    ex().queryTable.resize(2);
    ex().queryTable[1] = std::make_unique<queryInfo>();
    ex().queryTable[1]->loc = std::make_unique<CPoint>(kQx, kQy);
    ex().pNum = 6;
    ex().angle_range = 60;
    ex().k = 1;
    record().partitions.resize(6);
    for (partitionInfo& sector : record().partitions) sector.upperArcs.insert(100);
  }
  void TearDown() override {
    // The map owns the candidate copies, as resetQuery would release them.
    for (auto& [id, point] : record().facilityMap) delete point;
    resetRunState();
  }

  static queryInfo& record() { return *ex().queryTable[1]; }
  static std::set<double>& arcs(int sector) { return record().partitions[sector].upperArcs; }

  // Offers facility fid at q + (dx, dy) sixteenths.
  static void offer(double dx, double dy, int fid) {
    CPoint p(kQx + dx * kSixteenth, kQy + dy * kSixteenth);
    updateSixRegion(&p, 1, fid);
  }
  static void offerAt(double x, double y, int fid) {
    CPoint p(x, y);
    updateSixRegion(&p, 1, fid);
  }

  // Sets every sector to the single bound given and the record's bounds to match.
  static void setBounds(const std::vector<double>& bounds) {
    double largest = 0, smallest = 50000;
    for (int i = 0; i < 6; ++i) {
      arcs(i) = {bounds[i]};
      largest = std::max(largest, bounds[i]);
      smallest = std::min(smallest, bounds[i]);
    }
    record().maxBound = largest;
    record().minBound = smallest;
  }
};

std::unique_ptr<CRectangle> box(double x0, double y0, double x1, double y1) {
  const double low[2] = {x0, y0};
  const double high[2] = {x1, y1};
  return std::make_unique<CRectangle>(low, high);
}

TEST(SixSectorOf, SixtyDegreeSectorsWithThreeSixtyInTheLast) {
  struct Case {
    double angle;
    int sector;
  };
  for (const Case& c : {Case{0, 0}, Case{59.999, 0}, Case{60, 1}, Case{180, 3}, Case{299.99, 4},
                        Case{300, 5}, Case{359.9999, 5}, Case{360, 5}}) {
    EXPECT_EQ(sixSectorOf(c.angle), c.sector) << c.angle;
  }
}

// Offers in sixteenths from q, all in sector 0, and the set of sector 0 afterwards (in units of
// 1/256).
struct OfferCase {
  const char* name;
  int k;
  std::vector<std::pair<double, double>> offers;
  std::vector<double> expected;
};

class SixSectorSetTest : public SixSectorsTest,
                         public ::testing::WithParamInterface<OfferCase> {};

TEST_P(SixSectorSetTest, KeepsTheKNearestDistancesOfTheSector) {
  const OfferCase& c = GetParam();
  ex().k = c.k;
  int fid = 1;
  for (const auto& [dx, dy] : c.offers) offer(dx, dy, ++fid);

  std::set<double> expected;
  for (double units : c.expected) expected.insert(units * kUnit);
  EXPECT_EQ(arcs(0), expected);
  for (int s = 1; s < 6; ++s) EXPECT_EQ(arcs(s), std::set<double>{100}) << "sector " << s;
  // The other sectors still hold the sentinel, so the largest bound is 100 and the smallest is
  // sector 0's.
  EXPECT_EQ(record().maxBound, 100);
  EXPECT_EQ(record().minBound, *expected.rbegin());
}

INSTANTIATE_TEST_SUITE_P(
    Offers, SixSectorSetTest,
    ::testing::Values(
        // The set starts as {100}, which with k = 1 is already full: the sentinel goes at once.
        OfferCase{"SentinelReplacedWhenKIsOne", 1, {{4, 3}}, {25}},
        OfferCase{"FartherFacilityIgnored", 1, {{2, 1}, {4, 3}}, {5}},
        OfferCase{"NearerFacilityReplacesTheBound", 1, {{4, 3}, {2, 1}}, {5}},
        OfferCase{"KeepsTheTwoNearest", 2, {{4, 3}, {6, 0}, {2, 1}}, {5, 25}},
        OfferCase{"SentinelStaysUntilKFacilities", 3, {{4, 3}, {6, 0}}, {25, 36, 100 * 256}},
        // (3, 4) is exactly as far as (4, 3): the full set drops its largest value and the
        // duplicate is not stored again, so two facilities share one value and the bound drops.
        OfferCase{"DuplicateDistanceSharesOneValue", 2, {{4, 3}, {6, 0}, {3, 4}}, {25}},
        // Afterwards the set is not full: a nearer facility is added without a removal.
        OfferCase{"AfterDuplicateNothingRemoved", 2, {{4, 3}, {6, 0}, {3, 4}, {2, 1}}, {5, 25}}),
    [](const ::testing::TestParamInfo<OfferCase>& info) { return info.param.name; });

// A facility must be nearer than the bound by 1e-11 (or a relative 1e-9 of a smaller bound) to
// tighten it. One too close to the bound to tell still becomes a monochromatic candidate, since
// it can be an answer; one clearly beyond the bound, or at exactly its distance, does not.
TEST_F(SixSectorsTest, OnlyAClearMarginTightensTheBoundButNearTiesStayCandidates) {
  struct Case {
    double offset;  // squared distance from q to the bound's facility (at q + (offset, 0) first)
    double below;   // how much nearer than the bound the next facility is (negative: farther)
    bool tightens;
    bool candidate;
  };
  const double bound = 0.0625;  // q + (0.25, 0): exactly 1/16
  const double tiny = 1e-12;    // q + (1e-6, 0): the bound of points a few 1e-6 apart
  const Case cases[] = {
      {bound, 0, false, false},          {bound, 5e-12, false, true},
      {bound, 2e-11, true, true},        {bound, -5e-12, false, true},
      {bound, -2e-11, false, false},     {tiny, 1e-3 * tiny, true, true},
      {tiny, 3e-10 * tiny, false, true}, {tiny, -1e-3 * tiny, false, false},
  };
  int fid = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << " " << c.below);
    TearDown();
    SetUp();
    ex().isMono = true;
    offerAt(kQx + std::sqrt(c.offset), kQy, ++fid);
    ASSERT_EQ(arcs(0).size(), 1u);
    const double e = *arcs(0).begin();
    const std::set<double> before = arcs(0);
    const double candidatesBefore = ex().UCandidates;
    offerAt(kQx + std::sqrt(e - c.below), kQy, ++fid);
    EXPECT_EQ(ex().FLAG, c.tightens);
    EXPECT_EQ(arcs(0) != before, c.tightens);
    EXPECT_EQ(record().facilityMap.count(fid), c.candidate ? 1u : 0u);
    EXPECT_EQ(ex().UCandidates, candidatesBefore + (c.candidate ? 1 : 0));
  }
}

TEST_F(SixSectorsTest, MonochromaticFormKeepsACopyOfEveryAcceptedFacility) {
  ex().isMono = true;
  ex().k = 2;
  offer(4, 3, 7);
  offer(-4, 3, 8);  // sector 2
  offer(8, 0, 9);   // sector 0 still has room
  offer(9, 0, 10);  // farther than the full sector 0: not a candidate
  ASSERT_EQ(record().facilityMap.size(), 3u);
  EXPECT_EQ(ex().UCandidates, 3);
  const CPoint* p = record().facilityMap.at(8);
  EXPECT_EQ(p->coord[0], kQx - 4 * kSixteenth);
  EXPECT_EQ(p->coord[1], kQy + 3 * kSixteenth);
}

TEST_F(SixSectorsTest, BichromaticFormKeepsNoCandidates) {
  offer(4, 3, 7);
  EXPECT_EQ(arcs(0), std::set<double>{25 * kUnit});
  EXPECT_TRUE(record().facilityMap.empty());
  EXPECT_EQ(ex().UCandidates, 0);
}

TEST_F(SixSectorsTest, BoundsFollowEverySector) {
  ex().k = 1;
  offer(4, 3, 2);    // sector 0: 25
  offer(-2, 1, 3);   // sector 2: 5
  offer(-1, -6, 4);  // sector 4: 37
  EXPECT_EQ(record().maxBound, 100);
  EXPECT_EQ(record().minBound, 5 * kUnit);
  for (auto [dx, dy] : std::vector<std::pair<double, double>>{{1, 6}, {-6, -1}, {6, -6}}) {
    offer(dx, dy, 5);  // sectors 1, 3 and 5
  }
  EXPECT_EQ(record().maxBound, 72 * kUnit);  // sector 5: 6^2 + 6^2
  EXPECT_EQ(record().minBound, 5 * kUnit);
  offer(-1, 1, 6);  // sector 2 tightens its bound, which was the smallest
  EXPECT_EQ(record().minBound, 2 * kUnit);
  offer(1, -1, 7);  // sector 5 drops from the largest bound
  EXPECT_EQ(record().maxBound, 37 * kUnit);
}

TEST_F(SixSectorsTest, ShrinkingAFullSectorBelowTheSmallestBoundRecomputesIt) {
  ex().k = 2;
  offer(-2, 1, 2);  // sector 2: {5}
  offer(-1, 1, 3);  // sector 2: {2, 5}
  offer(1, 0, 4);   // sector 0: {1}
  offer(4, 3, 5);   // sector 0: {1, 25}
  ASSERT_EQ(record().minBound, 5 * kUnit);
  ASSERT_EQ(record().maxBound, 100);
  // Sector 0's bound 25 is neither the largest nor the smallest, but the full set loses it and
  // its new bound 4 is the smallest of all.
  offer(2, 0, 6);
  EXPECT_TRUE(ex().FLAG);
  EXPECT_EQ(arcs(0), (std::set<double>{1 * kUnit, 4 * kUnit}));
  EXPECT_EQ(record().minBound, 4 * kUnit);
}

TEST_F(SixSectorsTest, FacilitySeenAtExactly360GoesToTheLastSector) {
  // dy is so small that the angle rounds up to exactly 360.
  CPoint p(0.8, std::nextafter(kQy, 0.0));
  CPoint q(kQx, kQy);
  ASSERT_EQ(q.getAngle(&p), 360);
  updateSixRegion(&p, 1, 2);
  EXPECT_EQ(arcs(5).size(), 1u);
  EXPECT_LT(*arcs(5).rbegin(), 1);
  EXPECT_EQ(arcs(0), std::set<double>{100});
}

// Rectangles against hand-set sector bounds (squared): sector test by sector test.
struct PruneCase {
  const char* name;
  double x0, y0, x1, y1;
  std::vector<double> bounds;  // sectors 0..5
  bool pruned;
};

class SixRegionPruneTest : public SixSectorsTest,
                           public ::testing::WithParamInterface<PruneCase> {};

TEST_P(SixRegionPruneTest, PrunesExactlyWhenNoSectorItTouchesCanHoldAnAnswer) {
  const PruneCase& c = GetParam();
  setBounds(c.bounds);
  auto r = box(c.x0, c.y0, c.x1, c.y1);
  EXPECT_EQ(SixRegionPrune(r.get(), 1), c.pruned);
}

// [0.7,0.8]x[0.55,0.6] lies in sector 0 with MINDIST^2 0.0425. [0.6,0.7]^2 covers sectors 0 and
// 1: MINDIST^2 0.02 at 45 degrees, and its part beyond 60 degrees begins at 0.04 on the 60-degree
// ray. [0.7,0.8]x[0.45,0.55] straddles the direction 0 with MINDIST^2 0.04 at angle 0.
constexpr double kOpen = 100;
INSTANTIATE_TEST_SUITE_P(
    Rectangles, SixRegionPruneTest,
    ::testing::Values(
        PruneCase{"ContainsQ", 0.4, 0.4, 0.6, 0.6, {1e-9, 1e-9, 1e-9, 1e-9, 1e-9, 1e-9}, false},
        PruneCase{"OneSectorBeyondBound", 0.7, 0.55, 0.8, 0.6,
                  {0.04, kOpen, kOpen, kOpen, kOpen, kOpen}, true},
        PruneCase{"OneSectorWithinBound", 0.7, 0.55, 0.8, 0.6,
                  {0.05, 0.001, 0.001, 0.001, 0.001, 0.001}, false},
        PruneCase{"OneSectorAtBound", 0.7, 0.55, 0.8, 0.6,
                  {0.0425, 0.001, 0.001, 0.001, 0.001, 0.001}, false},
        // A bound below MINDIST^2 by less than 1e-11 still counts as reaching it; by 2e-11 not.
        PruneCase{"OneSectorWithinToleranceBelowBound", 0.7, 0.55, 0.8, 0.6,
                  {0.0425 - 5e-12, 0.001, 0.001, 0.001, 0.001, 0.001}, false},
        PruneCase{"OneSectorBeyondToleranceBelowBound", 0.7, 0.55, 0.8, 0.6,
                  {0.0425 - 2e-11, 0.001, 0.001, 0.001, 0.001, 0.001}, true},
        PruneCase{"FarBeyondTwiceEveryRadius", 0.7, 0.55, 0.8, 0.6,
                  {0.01, 0.01, 0.01, 0.01, 0.01, 0.01}, true},
        PruneCase{"TwoSectorsBothBeyond", 0.6, 0.6, 0.7, 0.7,
                  {0.01, 0.03, kOpen, kOpen, kOpen, kOpen}, true},
        PruneCase{"TwoSectorsSecondViaItsRay", 0.6, 0.6, 0.7, 0.7,
                  {0.01, 0.05, 0.001, 0.001, 0.001, 0.001}, false},
        PruneCase{"TwoSectorsFirstWithin", 0.6, 0.6, 0.7, 0.7,
                  {0.03, 0.01, 0.001, 0.001, 0.001, 0.001}, false},
        PruneCase{"StraddlesZeroBothBeyond", 0.7, 0.45, 0.8, 0.55,
                  {0.03, kOpen, kOpen, kOpen, kOpen, 0.03}, true},
        PruneCase{"StraddlesZeroLastSectorWithin", 0.7, 0.45, 0.8, 0.55,
                  {0.03, 0.001, 0.001, 0.001, 0.001, 0.05}, false},
        PruneCase{"StraddlesZeroFirstSectorWithin", 0.7, 0.45, 0.8, 0.55,
                  {0.05, 0.001, 0.001, 0.001, 0.001, 0.03}, false},
        // The closest point lies at angle 0, where the last sector ends: that sector is judged by
        // the exact MINDIST^2 (0.04), not by the single-precision crossing of the 360-degree line
        // (0.0399999954), so a bound between the two prunes.
        PruneCase{"StraddlesZeroLastSectorJudgedByExactMinDist", 0.7, 0.45, 0.8, 0.55,
                  {0.03, 0.001, 0.001, 0.001, 0.001, 0.039999998}, true},
        // q lies 1e-9 left of the left edge. The upper-left and lower-left corners round to
        // exactly 90 and 270 degrees, so the corner angles name only sector 1, although the
        // rectangle is seen from 270 through 0 to 90. It must still be kept: the whole line at
        // 60 degrees crosses the near edge right next to q.
        PruneCase{"SeenEdgeOnKeptThoughTheAnglesNameOneSector", 0.5 + 1e-9, 0.45, 0.6, 0.9,
                  {0.001, 0.001, 0.001, 0.001, 0.001, kOpen}, false}),
    [](const ::testing::TestParamInfo<PruneCase>& info) { return info.param.name; });

// A point seen a hair below a sector boundary has corner angles that single precision rounds up
// to exactly the boundary. It lies in the sector below, which must be the one tested: at 360 the
// sector index would be 6, and testing only the sector above the boundary finds no crossing
// with the degenerate rectangle and prunes the point whatever the bounds are.
TEST_F(SixSectorsTest, PointRoundedOntoASectorBoundaryIsTestedInItsOwnSector) {
  const double rad = (60 - 1e-6) * 3.141592653589 / 180;
  struct Case {
    double x, y;
    double boundary;
    int sector;
  };
  for (const Case& c : {Case{0.8, std::nextafter(kQy, 0.0), 360, 5},
                        Case{0.8, kQy - 1e-9, 360, 5},
                        Case{kQx + 0.3 * std::cos(rad), kQy + 0.3 * std::sin(rad), 60, 0}}) {
    SCOPED_TRACE(c.boundary);
    const double p[2] = {c.x, c.y};
    CRectangle point(p);
    CPoint q(kQx, kQy);
    double lo = 0, hi = 0;
    point.getMaxMinAngle(&lo, &hi, &q);
    ASSERT_EQ(lo, c.boundary);
    ASSERT_EQ(hi, c.boundary);

    // Every sector still open, as before the first facility arrives.
    setBounds({kOpen, kOpen, kOpen, kOpen, kOpen, kOpen});
    EXPECT_FALSE(SixRegionPrune(&point, 1));
    // Only the point's own sector decides.
    std::vector<double> bounds(6, kOpen);
    bounds[c.sector] = 0.01;
    setBounds(bounds);
    EXPECT_TRUE(SixRegionPrune(&point, 1));
  }
}

}  // namespace
