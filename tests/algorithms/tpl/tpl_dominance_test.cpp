// TPL's two pruning tests and its filter set, on filter objects placed by hand: when each test
// prunes and when it must not, the order of the filter set, and who becomes a candidate.
#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "algorithms/tpl/tpl.h"
#include "driver/registry.h"
#include "geometry/constants.h"
#include "geometry/exact_predicates.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/algorithms/range_count/hand_made_tree.h"

namespace {

struct Facility {
  int id;
  double x, y;
};

class TplDominanceTest : public ::testing::Test {
 protected:
  // One record with query location q; trees with a single facility and user, never walked.
  void start(CPoint q, int kValue, int algo) {
    rknn::testing::setUpHandMadeRun({{{1, 0.9, 0.9}}}, {{{1, 0.9, 0.9}}}, {q});
    ex().k = kValue;
    ex().algoNum = algo;
    tplRun().variant = rknn::findAlgorithm(algo)->options.tpl;
  }
  void TearDown() override { resetRunState(); }

  static void addAll(const std::vector<Facility>& facilities) {
    for (const Facility& f : facilities) {
      CPoint p(f.x, f.y);
      MD_addInfObj(f.id, &p, 1);
    }
  }
  static std::vector<int> filterIds() {
    std::vector<int> ids;
    for (const auto& obj : ex().queryTable[1]->infList) ids.push_back(obj->objID);
    return ids;
  }
  static CRectangle box(double x0, double y0, double x1, double y1) {
    const double lo[2] = {x0, y0}, hi[2] = {x1, y1};
    return CRectangle(lo, hi);
  }
};

// q = (0.25, 0.5) and f = (0.75, 0.5): the bisector is x = 0.5, and f's side is x > 0.5. All
// values are exact in binary, so "on the bisector" is exact.
TEST_F(TplDominanceTest, BothTestsAreStrictAtTheBisector) {
  start(CPoint(0.25, 0.5), 1, 14);
  addAll({{2, 0.75, 0.5}});
  struct Case {
    CRectangle r;
    bool pruned;
  } cases[] = {
      {box(0.5, 0.25, 0.625, 0.75), false},     // touches the bisector with its near side
      {box(0.5, 0.5, 0.5, 0.5), false},         // a point on the bisector
      {box(0.5078125, 0.25, 0.625, 0.75), true},  // 1/128 beyond it
      {box(0.5078125, 0.5, 0.5078125, 0.5), true},
      {box(0.375, 0.25, 0.625, 0.75), false},   // straddles it
  };
  for (Case& c : cases) {
    EXPECT_EQ(K_Trim_TPL(&c.r, 1) == rknn::kTrimPrunes, c.pruned) << c.r.m_low[0];
    EXPECT_EQ(getCounterOfRec(&c.r, 1) >= 1, c.pruned) << c.r.m_low[0];
  }
}

TEST_F(TplDominanceTest, FewerThanKFilterObjectsNeverPrune) {
  start(CPoint(0.25, 0.5), 3, 14);
  // Two facilities, each closer than q to all of r, and k = 3.
  addAll({{2, 0.75, 0.5}, {3, 0.75, 0.625}});
  CRectangle r = box(0.75, 0.5, 0.875, 0.625);
  EXPECT_EQ(K_Trim_TPL(&r, 1), r.getMinDist(ex().queryTable[1]->loc.get()));
  EXPECT_EQ(getCounterOfRec(&r, 1), 2);
  ex().k = 2;
  EXPECT_EQ(K_Trim_TPL(&r, 1), rknn::kTrimPrunes);
  EXPECT_EQ(getCounterOfRec(&r, 1), 2);
}

// Two users on one vertical line make a leaf rectangle of area 0 that is not a point. Its
// nearest point is closer to f than to q, but its lower end is closer to q: it must not count.
TEST_F(TplDominanceTest, ASegmentIsNotTestedLikeAPoint) {
  start(CPoint(0.5, 0.25), 1, 14);
  addAll({{2, 0.5, 0.5}});  // bisector y = 0.375
  CRectangle segment = box(0.5, 0.3125, 0.5, 0.625);
  EXPECT_EQ(segment.getArea(), 0);
  EXPECT_EQ(getCounterOfRec(&segment, 1), 0);
  EXPECT_LT(K_Trim_TPL(&segment, 1), rknn::kTrimPrunes);
  // The same segment wholly beyond the bisector counts.
  CRectangle beyond = box(0.5, 0.4375, 0.5, 0.625);
  EXPECT_EQ(getCounterOfRec(&beyond, 1), 1);
}

// q = (0, 0.5), f = (0.6, 0.5): the bisector is x = 0.3. A rectangle whose left side lies 1e-9 on
// q's side has its corner rounded up to the float 0.30000001 by the single-precision test, which
// then calls the whole rectangle closer to f. The counter test must not.
TEST_F(TplDominanceTest, ACornerRoundedAcrossTheBisectorDoesNotCount) {
  start(CPoint(0, 0.5), 1, 14);
  addAll({{2, 0.6, 0.5}});
  CRectangle r = box(0.3 - 1e-9, 0.5, 0.35, 0.6);
  ASSERT_TRUE(r.prunedByBisector(ex().queryTable[1]->infList.front()->bisector.get()));
  EXPECT_EQ(getCounterOfRec(&r, 1), 0);
  EXPECT_LT(K_Trim_TPL(&r, 1), rknn::kTrimPrunes);
  CRectangle clear = box(0.3 + 1e-6, 0.5, 0.35, 0.6);
  EXPECT_EQ(getCounterOfRec(&clear, 1), 1);
}

// q = (0.5, 0.5). Facility 2 = (0.25, 0.5) is closer than q where x < 0.375, facility 3 =
// (0.75, 0.25) where x - y > 0.25. Neither covers r = [0.25, 0.5] x [0, 0.0625] alone, but the
// part of r that facility 2 leaves, [0.375, 0.5] x [0, 0.0625], lies wholly on facility 3's side:
// every point of r is closer to one of the two than to q, which counts once, in either order.
TEST_F(TplDominanceTest, TwoFacilitiesThatCoverARectangleTogetherCountOnce) {
  CRectangle r = box(0.25, 0, 0.5, 0.0625);
  for (bool facility2First : {true, false}) {
    start(CPoint(0.5, 0.5), 1, 14);
    if (facility2First) {
      addAll({{2, 0.25, 0.5}, {3, 0.75, 0.25}});
    } else {
      addAll({{3, 0.75, 0.25}, {2, 0.25, 0.5}});
    }
    for (const auto& obj : ex().queryTable[1]->infList) {
      ASSERT_FALSE(r.prunedByBisector(obj->bisector.get())) << obj->objID;
    }
    EXPECT_EQ(getCounterOfRec(&r, 1), 1);
    // The k-trim test narrows r in the same way from one combination to the next.
    EXPECT_EQ(K_Trim_TPL(&r, 1), rknn::kTrimPrunes);
    ex().k = 2;
    EXPECT_EQ(getCounterOfRec(&r, 1), 1);
    EXPECT_LT(K_Trim_TPL(&r, 1), rknn::kTrimPrunes);
  }
  // Facility 3 alone covers nothing of r.
  start(CPoint(0.5, 0.5), 1, 14);
  addAll({{3, 0.75, 0.25}});
  EXPECT_EQ(getCounterOfRec(&r, 1), 0);
  EXPECT_LT(K_Trim_TPL(&r, 1), rknn::kTrimPrunes);
}

// With k = 2 and the filter set a, b, c, d in this order, a point closer to a and c only is
// pruned by the counter test (two facilities), but by no k-trim combination: each takes two
// neighbours of the list, and a and c are never neighbours.
TEST_F(TplDominanceTest, KTrimCombinesOnlyNeighboursOfTheFilterSet) {
  start(CPoint(0.5, 0.5), 2, 14);  // arrival order
  // p = (0.5, 0.125): a = (0.5, 0.0625) and c = (0.4375, 0.125) are closer to p than q is, b and
  // d (far up) are not.
  addAll({{1, 0.5, 0.0625}, {2, 0.5, 0.9375}, {3, 0.4375, 0.125}, {4, 0.0625, 0.9375}});
  CRectangle p = box(0.5, 0.125, 0.5, 0.125);
  EXPECT_EQ(getCounterOfRec(&p, 1), 2);
  EXPECT_LT(K_Trim_TPL(&p, 1), rknn::kTrimPrunes);
}

// q = (0.3, 0.4), f = (0.1, 0): the point z = (0, 0.3) is exactly as far from both (squared
// distance 0.1, also as computed), so it is not closer to f. Computed from the bisector, the
// difference of the two squared distances comes out 2.8e-17 instead of 0; pruning on it would
// drop z, and with it every rectangle whose corner nearest to f's side is z.
TEST_F(TplDominanceTest, AnExactTieOnDecimalCoordinatesIsNotPruned) {
  start(CPoint(0.3, 0.4), 1, 14);
  addAll({{2, 0.1, 0.0}});
  const CPoint z(0, 0.3);
  ASSERT_EQ(z.getDist(ex().queryTable[1]->infList.front()->loc.get()),
            z.getDist(ex().queryTable[1]->loc.get()));
  CRectangle point = box(0, 0.3, 0, 0.3);
  CRectangle segment = box(0, 0.1, 0, 0.3);  // closer to f everywhere but at z
  CRectangle square = box(-0.1, 0.2, 0, 0.3);
  for (CRectangle* r : {&point, &segment, &square}) {
    EXPECT_LT(K_Trim_TPL(r, 1), rknn::kTrimPrunes) << r->m_low[1];
  }
  // The rectangles are kept by the bisector tests' margin; the point itself is decided exactly,
  // as the answer's definition decides it: on the stored doubles one of the two is nearer.
  for (CRectangle* r : {&segment, &square}) EXPECT_EQ(getCounterOfRec(r, 1), 0) << r->m_low[1];
  const bool closerToF =
      rknn::strictlyCloser(z, *ex().queryTable[1]->infList.front()->loc, *ex().queryTable[1]->loc);
  EXPECT_EQ(getCounterOfRec(&point, 1), closerToF ? 1 : 0);
  // A little beyond the tie they prune.
  CRectangle beyond = box(-0.1, 0.2, -0.001, 0.299);
  EXPECT_EQ(K_Trim_TPL(&beyond, 1), rknn::kTrimPrunes);
  EXPECT_EQ(getCounterOfRec(&beyond, 1), 1);
}

// Algorithms 3, 8 and 16 keep the filter set along the Hilbert curve (ascending keys, equal keys
// in arrival order); the others keep arrival order.
TEST_F(TplDominanceTest, FilterSetOrder) {
  // Keys: (0.0, 0.0) 0; (0.75, 0.25) in the second quadrant of the curve; (0.25, 0.75) in the
  // last. Facilities 5 and 6 share a grid cell with 2 (equal keys).
  const std::vector<Facility> facilities = {{1, 0.25, 0.75},    {2, 0.75, 0.25},
                                            {3, 0, 0},          {5, 0.75, 0.25},
                                            {6, 0.7500001, 0.25}, {4, 0.5, 0.5}};
  for (int algo : {3, 8, 16}) {
    start(CPoint(0.1, 0.9), 1, algo);
    addAll(facilities);
    EXPECT_EQ(filterIds(), (std::vector<int>{3, 2, 5, 6, 4, 1})) << algo;
    for (const auto& obj : ex().queryTable[1]->infList) {
      EXPECT_EQ(obj->hilbertValue, static_cast<double>(obj->loc->cal_hilbert(15, 2, 1.0)));
    }
  }
  for (int algo : {12, 14, 15}) {
    start(CPoint(0.1, 0.9), 1, algo);
    addAll(facilities);
    EXPECT_EQ(filterIds(), (std::vector<int>{1, 2, 3, 5, 6, 4})) << algo;
  }
}

// Every filter facility of the monochromatic forms is a candidate with remaining = k, except a
// facility that the counter filter (the only one that sets the switch) has just pruned; the
// bichromatic forms make none here.
TEST_F(TplDominanceTest, WhoBecomesACandidate) {
  for (int algo : {3, 12, 8, 14}) {
    start(CPoint(0.5, 0.5), 4, algo);
    ex().isMono = rknn::findAlgorithm(algo)->kind == rknn::AlgorithmKind::Mono;
    addAll({{7, 0.25, 0.25}});
    tplRun().TPL_MONO_POINT_PRUNED = true;
    addAll({{8, 0.75, 0.75}});
    tplRun().TPL_MONO_POINT_PRUNED = false;
    std::vector<int> candidates;
    for (const auto& c : ex().queryTable[1]->tplCands) {
      candidates.push_back(c->objID);
      EXPECT_EQ(c->remaining, 4);
    }
    const std::vector<int> expected = ex().isMono ? std::vector<int>{7} : std::vector<int>{};
    EXPECT_EQ(candidates, expected) << algo;
    EXPECT_EQ(ex().UCandidates, static_cast<double>(expected.size())) << algo;
    EXPECT_EQ(ex().queryTable[1]->infList.size(), 2u);
    ex().isMono = false;
  }
}

// The k-trim test slides its window of k consecutive filter objects; the plain statement clips
// every combination's objects itself. On lattice coordinates, where sides of clips and boxes meet
// exactly and rectangles touch bisectors, with every k from 1 to the whole set and both orders
// of the filter set, the two must return the same value, prune or key.
TEST_F(TplDominanceTest, SlidingKTrimDecidesAsEveryCombinationClippedInTurn) {
  std::mt19937 rng(27);
  const auto lattice = [&rng](int cells) {
    return static_cast<double>(std::uniform_int_distribution<int>(0, cells)(rng)) / cells;
  };
  int pruned = 0, kept = 0;
  for (int algo : {3, 16}) {  // arrival order, Hilbert order
    for (int trial = 0; trial < 60; ++trial) {
      const int n = 1 + trial % 23;
      start(CPoint(lattice(8), lattice(8)), 1, algo);
      std::vector<Facility> facilities;
      for (int i = 0; i < n; ++i) facilities.push_back({i + 2, lattice(8), lattice(8)});
      addAll(facilities);
      for (int k = 1; k <= n; ++k) {
        ex().k = k;
        for (int box = 0; box < 8; ++box) {
          double x0 = lattice(16), x1 = lattice(16), y0 = lattice(16), y1 = lattice(16);
          if (x1 < x0) std::swap(x0, x1);
          if (y1 < y0) std::swap(y0, y1);
          CRectangle r = TplDominanceTest::box(x0, y0, x1, y1);
          const double plain = K_Trim_TPL_ByCombination(&r, 1);
          EXPECT_EQ(K_Trim_TPL(&r, 1), plain)
              << "algo " << algo << " trial " << trial << " k " << k << " box " << box;
          ++(plain == rknn::kTrimPrunes ? pruned : kept);
        }
      }
    }
  }
  // Both outcomes are exercised.
  EXPECT_GT(pruned, 100);
  EXPECT_GT(kept, 100);
}

}  // namespace
