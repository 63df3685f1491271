// FINCH's SR on small zones known by hand (no trees involved): the hull built from the zone's
// corner points, and the point and rectangle tests against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "algorithms/finch/finch.h"
#include "algorithms/infzone/zone_engine.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "run/experiment.h"
#include "run/query_record.h"

namespace {

using Locations = std::vector<std::pair<double, double>>;

double ulpsBelow(double v, int n) {
  for (int i = 0; i < n; ++i) v = std::nextafter(v, -1.0);
  return v;
}

double ulpsAbove(double v, int n) {
  for (int i = 0; i < n; ++i) v = std::nextafter(v, 2.0);
  return v;
}

Locations locationsOf(const std::list<CPoint*>& points) {
  Locations out;
  for (const CPoint* p : points) out.emplace_back(p->coord[0], p->coord[1]);
  return out;
}

class FinchSRTest : public testing::Test {
 protected:
  void TearDown() override { resetRunState(); }

  // Query 1 at (qx, qy), before any object is added.
  static queryInfo& startQuery(double qx, double qy, int kValue) {
    resetRunState();
    ex().k = kValue;
    ex().numQ = 1;
    ex().queryTable.resize(2);
    ex().queryTable[1] = std::make_unique<queryInfo>();
    ex().queryTable[1]->loc = std::make_unique<CPoint>(qx, qy);
    return *ex().queryTable[1];
  }

  // The zone of the given facilities, added in order as the pruning walk does, SR rebuilt after
  // each one.
  static queryInfo& buildSR(double qx, double qy, int kValue, const Locations& facilities) {
    queryInfo& query = startQuery(qx, qy, kValue);
    initializeQuery(1);
    int id = 1;
    for (const auto& [x, y] : facilities) {
      CPoint p(x, y);
      addInfObj(id++, &p, 1);
      FINCH_computeConvexHull(1);
    }
    return query;
  }

  // A hull built straight from hand-made vertices, all with the given counter.
  static queryInfo& hullOf(const Locations& vertices, int counter = 0) {
    queryInfo& query = startQuery(0.5, 0.5, 1);
    query.zoneMBR = std::make_unique<CRectangle>();
    for (const auto& [x, y] : vertices) {
      auto v = std::make_unique<vertex>();
      v->counter = counter;
      v->loc = std::make_unique<CPoint>(x, y);
      v->distFromQ = v->loc->getDist(query.loc.get());
      query.vertexList.push_back(std::move(v));
    }
    FINCH_computeConvexHull(1);
    return query;
  }

  static CRectangle rect(double lx, double ly, double hx, double hy) {
    const double lo[2] = {lx, ly};
    const double hi[2] = {hx, hy};
    return CRectangle(lo, hi);
  }

  static bool outOfSR(double x, double y) {
    CPoint p(x, y);
    return liesOutOfSR(&p, 1);
  }
};

TEST_F(FinchSRTest, HullRunsClockwiseEndingWithTheLowestPoint) {
  const queryInfo& query = hullOf({{0.8, 0.8}, {0.2, 0.2}, {0.8, 0.2}, {0.2, 0.8}, {0.5, 0.6}});
  // The inner point is no corner; the lowest-leftmost corner (0.2, 0.2) closes the ring.
  EXPECT_EQ(locationsOf(query.hullPoints),
            (Locations{{0.2, 0.8}, {0.8, 0.8}, {0.8, 0.2}, {0.2, 0.2}}));
  ASSERT_EQ(query.polygon.size(), 4u);
  for (size_t i = 1; i < query.polygon.size(); ++i) {
    EXPECT_LT(query.polygon[i - 1]->angleFromQ, query.polygon[i]->angleFromQ);
  }
  EXPECT_EQ(query.polygon.front()->loc->coord[0], 0.8);  // (0.8, 0.8) at 45 degrees first
  EXPECT_EQ(query.polygon.front()->loc->coord[1], 0.8);
  EXPECT_DOUBLE_EQ(query.maxRadius, 0.18);
  EXPECT_EQ(query.zoneMBR->m_low[0], 0.2);
  EXPECT_EQ(query.zoneMBR->m_high[1], 0.8);
  // The records are the hull's own; their points are not vertexList's.
  EXPECT_EQ(query.hullVertices.size(), 4u);
  for (const vertex* v : query.polygon) {
    for (const auto& owned : query.vertexList) EXPECT_NE(v->loc.get(), owned->loc.get());
  }
}

TEST_F(FinchSRTest, CollinearAndRepeatedPointsLeaveTheCornersOnly) {
  struct Case {
    const char* what;
    Locations vertices;
  };
  const Case cases[] = {
      // Three collinear shortlisted points on a hull edge leave only its two ends.
      // The first ray from P0, an edge in the middle of the scan, and the last ray back to P0.
      {"collinear on the bottom edge",
       {{0.2, 0.2}, {0.5, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}}},
      {"collinear on the top edge",
       {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.6, 0.8}, {0.4, 0.8}, {0.2, 0.8}}},
      {"collinear on the left edge",
       {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}, {0.2, 0.5}}},
      // A point shortlisted twice occurs once, the lowest point included.
      {"a corner twice", {{0.8, 0.8}, {0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}}},
      {"the lowest point twice", {{0.2, 0.2}, {0.8, 0.2}, {0.2, 0.2}, {0.8, 0.8}, {0.2, 0.8}}},
      // Copies of one corner a few ulps apart (several bisectors through one point) count as
      // one: kept, they leave an edge of about 1e-16 pointing anywhere.
      {"near copies of a corner",
       {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {ulpsBelow(0.8, 3), ulpsBelow(0.2, 1)}, {0.2, 0.8}}},
      {"near copies of the lowest point",
       {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}, {ulpsBelow(0.2, 3), ulpsAbove(0.2, 1)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const queryInfo& query = hullOf(c.vertices);
    ASSERT_EQ(query.hullPoints.size(), 4u);
    for (const CPoint* p : query.hullPoints) {
      EXPECT_TRUE(std::fabs(p->coord[0] - 0.2) < 1e-15 || std::fabs(p->coord[0] - 0.8) < 1e-15);
      EXPECT_TRUE(std::fabs(p->coord[1] - 0.2) < 1e-15 || std::fabs(p->coord[1] - 0.8) < 1e-15);
    }
  }
}

TEST_F(FinchSRTest, MaxRadiusCoversEveryVertex) {
  // The near copy of the corner (0.8, 0.8) that the scan drops lies an ulp farther from q. The
  // zone engine stops at its radius check when a vertex it keeps is farther than maxRadius.
  const double farther = std::nextafter(0.8, 1.0);
  const queryInfo& query = hullOf({{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}, {farther, 0.8}});
  for (const auto& v : query.vertexList) EXPECT_GE(query.maxRadius, v->distFromQ);
}

TEST_F(FinchSRTest, ShortlistTakesTheZoneCornersAndTheBorderExtremes) {
  // k = 3. The vertices at counters 2 and 1 are corners; the one at 0 only where two more
  // bisectors pass through it, or on the border as an extreme of its side.
  queryInfo& query = startQuery(0.5, 0.5, 3);
  infobj a, b;
  auto add = [&](int counter, double x, double y) {
    auto v = std::make_unique<vertex>();
    v->counter = counter;
    v->loc = std::make_unique<CPoint>(x, y);
    v->obj1 = &a;
    v->obj2 = &b;
    query.vertexList.push_back(std::move(v));
  };
  add(2, 0.6, 0.7);
  add(1, 0.3, 0.6);
  add(0, 0.45, 0.5);  // inside the zone
  add(0, 0.0, 0.3);   // the lowest on the left side
  add(0, 0.0, 0.5);   // between the two on the left side
  add(0, 1e-12, 0.9); // the highest on the left side, 1e-12 off it
  std::list<CPoint*> out;
  shortlistPoints(1, &out);
  EXPECT_EQ(locationsOf(out), (Locations{{0.6, 0.7}, {0.3, 0.6}, {0.0, 0.3}, {0.0, 0.9}}));
}

TEST_F(FinchSRTest, RepeatedFacilitiesKeepTheCornerWhereTheirBisectorsMeet) {
  // Three facilities at (0.6, 0.5) and three at (0.5, 0.6), k = 3: crossing either bisector
  // brings three objects closer at once, so the zone is [0, 0.55] x [0, 0.55] and its corner
  // (0.55, 0.55) has counter 0, not k - 1.
  queryInfo& query = buildSR(
      0.5, 0.5, 3, {{0.6, 0.5}, {0.6, 0.5}, {0.6, 0.5}, {0.5, 0.6}, {0.5, 0.6}, {0.5, 0.6}});
  bool corner = false;
  for (const CPoint* p : query.hullPoints) {
    corner = corner ||
             (std::fabs(p->coord[0] - 0.55) < 1e-12 && std::fabs(p->coord[1] - 0.55) < 1e-12);
  }
  EXPECT_TRUE(corner);
  EXPECT_FALSE(outOfSR(0.54, 0.54));  // inside the zone
}

// The shortlist by its rule with every vertex's bisector count taken in full: what
// shortlistPoints gives, which reads the engine's arrays and puts counts off while they cannot
// reach k.
Locations shortlistInFull(const queryInfo& query, int k) {
  Locations corners;
  std::list<CPoint*> border;
  for (const std::unique_ptr<vertex>& v : query.vertexList) {
    int through = 2;
    const double toQ = v->loc->getDist(query.loc.get());
    for (const std::unique_ptr<infobj>& x : query.infList) {
      if (x.get() == v->obj1 || x.get() == v->obj2) continue;
      through += std::fabs(toQ - v->loc->getDist(x->loc.get())) <= 1e-11;
    }
    // The counter recounted too: a zone that defers its counting keeps it only for the corners.
    // Objects at the location of the vertex's own two share their bisectors: never closer.
    int c = 0;
    for (const std::unique_ptr<infobj>& x : query.infList) {
      const auto at = [&](const infobj* o) {
        return o->loc->coord[0] == x->loc->coord[0] && o->loc->coord[1] == x->loc->coord[1];
      };
      if (at(v->obj1) || at(v->obj2)) continue;
      c += v->loc->pliesInSpace(query.loc.get(), x->loc.get());
    }
    if (c == k - 1 || c == k - 2 || (k > 2 && c < k - 2 && c + through >= k)) {
      corners.emplace_back(v->loc->coord[0], v->loc->coord[1]);
    } else if (liesAtDataSpaceBoundary(v->loc.get())) {
      border.push_back(v->loc.get());
    }
  }
  keepExtremeBoundaryPoints(&border);
  for (const CPoint* p : border) corners.emplace_back(p->coord[0], p->coord[1]);
  return corners;
}

TEST_F(FinchSRTest, ShortlistAfterEveryAdditionMatchesTheRuleCountedInFull) {
  // Lattice points, some repeated, some on the border of the square, where many bisectors meet
  // in one vertex and corners of small counters appear late in the walk.
  Locations lattice;
  for (int i = 0; i <= 6; ++i) {
    for (int j = 0; j <= 6; ++j) {
      if (i == 3 && j == 3) continue;  // q
      lattice.emplace_back(0.3 + 0.1 * i / 1.5, 0.3 + 0.1 * j / 1.5);
      if ((i + j) % 5 == 0) lattice.emplace_back(0.3 + 0.1 * i / 1.5, 0.3 + 0.1 * j / 1.5);
    }
  }
  lattice.emplace_back(0.0, 0.5);
  lattice.emplace_back(1.0, 0.25);
  // Scattered points nearest first, a few repeated: many vertices made and dropped, so that the
  // engine's slots move (compacted) while the SR keeps what it knows about them.
  Locations scattered;
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 160; ++i) {
    scattered.emplace_back(unit(random), unit(random));
    if (i % 9 == 0) scattered.push_back(scattered.back());
  }
  std::stable_sort(scattered.begin(), scattered.end(), [](const auto& a, const auto& b) {
    return std::hypot(a.first - 0.5, a.second - 0.5) < std::hypot(b.first - 0.5, b.second - 0.5);
  });
  struct Case {
    const Locations* points;
    int k;
    bool deferred;  // the zone defers its counting and keeps the corners itself
  };
  const Case cases[] = {{&lattice, 3, false},  {&lattice, 5, false},   {&lattice, 8, false},
                        {&lattice, 13, false}, {&scattered, 4, false}, {&scattered, 25, false},
                        {&lattice, 3, true},   {&lattice, 8, true},    {&lattice, 13, true},
                        {&scattered, 4, true}, {&scattered, 25, true}};
  for (const Case& c : cases) {
    const Locations* points = c.points;
    const int k = c.k;
    SCOPED_TRACE(testing::Message() << (points == &lattice ? "lattice" : "scattered") << " k "
                                    << k << (c.deferred ? " deferred" : ""));
    queryInfo& query = startQuery(0.5, 0.5, k);
    zoneRun().deferCounting = c.deferred;
    zoneRun().keepSRCorners = true;  // as FINCH's walk starts its zones
    initializeQuery(1);
    int id = 1;
    for (const auto& [x, y] : *points) {
      CPoint p(x, y);
      addInfObj(id++, &p, 1);
      std::list<CPoint*> out;
      shortlistPoints(1, &out);
      ASSERT_EQ(locationsOf(out), shortlistInFull(query, k)) << "after object " << id - 1;
    }
  }
}

TEST_F(FinchSRTest, ObjectsCloserByLessThanTheThroughToleranceMakeACornerTwiceAsFast) {
  // The vertex (0.55, 0.55) of the bisectors of (0.6, 0.5) and (0.5, 0.6), and objects around it a
  // hair closer than q (by 5e-12 in squared distance): each is closer than q and, to the SR,
  // passes through it, so each brings the vertex two nearer to being a corner. With k = 8 it is
  // one after three of them, long before its counter alone would bring it to the boundary. A
  // deferring zone must count it in time.
  const double vx = 0.55, vy = 0.55, toQ = 0.005;
  Locations points = {{0.6, 0.5}, {0.5, 0.6}};
  for (int i = 0; i < 6; ++i) {
    const double angle = (10 + 30 * i) * 3.14159265358979 / 180;
    const double r = std::sqrt(toQ - 5e-12);
    points.emplace_back(vx + r * std::cos(angle), vy + r * std::sin(angle));
  }
  for (const bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "deferred" : "counted at every addition");
    queryInfo& query = startQuery(0.5, 0.5, 8);
    zoneRun().deferCounting = deferred;
    zoneRun().keepSRCorners = true;
    initializeQuery(1);
    int id = 1;
    bool cornerSeen = false;
    for (const auto& [x, y] : points) {
      CPoint p(x, y);
      addInfObj(id++, &p, 1);
      std::list<CPoint*> out;
      shortlistPoints(1, &out);
      const Locations expected = shortlistInFull(query, 8);
      ASSERT_EQ(locationsOf(out), expected) << "after object " << id - 1;
      for (const auto& [cx, cy] : expected) cornerSeen |= cx == vx && cy == vy;
    }
    EXPECT_TRUE(cornerSeen);  // the fixture does what it says
  }
}

// k = 1 and facilities at distance 0.2 on both axes: the zone and the SR are [0.4, 0.6]^2.
const Locations kSquare = {{0.7, 0.5}, {0.3, 0.5}, {0.5, 0.7}, {0.5, 0.3}};
// k = 1 and two facilities across the diagonal: the zone and the SR are the band |x - y| <= 0.05
// through the square, long enough that maxRadius and zoneMBR leave the edge test to decide.
const Locations kBand = {{0.55, 0.45}, {0.45, 0.55}};

TEST_F(FinchSRTest, PointTest) {
  struct Case {
    const char* what;
    const Locations* zone;
    double x, y;
    bool out;
  };
  const Case cases[] = {
      {"inside", &kSquare, 0.55, 0.45, false},
      {"on an edge", &kSquare, 0.6, 0.52, false},
      {"on a corner", &kSquare, 0.6, 0.6, false},
      {"at q itself", &kSquare, 0.5, 0.5, false},
      {"beyond the box", &kSquare, 0.61, 0.5, true},
      // A hair beyond the farthest corner and the bounding box: a computed corner lies a few ulps
      // off the true one, and a point exactly on the zone's corner must be verified, not dropped.
      {"an ulp beyond a corner", &kSquare, std::nextafter(0.6, 1.0), std::nextafter(0.6, 1.0),
       false},
      {"on an edge of the band", &kBand, 0.525, 0.475, false},
      {"beyond an edge, midpoint with q inside", &kBand, 0.54, 0.46, false},
      {"midpoint with q outside", &kBand, 0.6, 0.4, true},
      {"midpoint with q outside, other side", &kBand, 0.3, 0.45, true},
      {"at q itself, band", &kBand, 0.5, 0.5, false},
  };
  for (const Case& c : cases) {
    buildSR(0.5, 0.5, 1, *c.zone);
    EXPECT_EQ(outOfSR(c.x, c.y), c.out) << c.what;
  }
}

TEST_F(FinchSRTest, RadiusAndBoxRuleOutBeforeTheEdgeTest) {
  queryInfo& query = buildSR(0.5, 0.5, 1, kSquare);
  ASSERT_FALSE(outOfSR(0.58, 0.5));
  // The edge test alone keeps (0.58, 0.5); a tighter radius or box rules it out first.
  const double radius = query.maxRadius;
  query.maxRadius = 0.005;
  EXPECT_TRUE(outOfSR(0.58, 0.5));
  query.maxRadius = radius;
  query.zoneMBR->m_high[0] = 0.55;
  EXPECT_TRUE(outOfSR(0.58, 0.5));
}

TEST_F(FinchSRTest, EmptySRRulesOutNothing) {
  startQuery(0.5, 0.5, 1);
  initializeQuery(1);
  EXPECT_FALSE(outOfSR(0.99, 0.01));
  CRectangle far = rect(0.9, 0.9, 1, 1);
  EXPECT_FALSE(prunedBySR(&far, 1));
}

TEST_F(FinchSRTest, RectangleTest) {
  struct Case {
    const char* what;
    const Locations* zone;
    CRectangle r;
    bool pruned;
  };
  const Case cases[] = {
      {"beyond maxRadius", &kSquare, rect(0.75, 0.75, 0.9, 0.9), true},
      {"off the bounding box", &kSquare, rect(0.62, 0.45, 0.7, 0.55), true},
      {"a corner inside", &kSquare, rect(0.55, 0.3, 0.9, 0.42), false},
      {"around a corner of the SR", &kSquare, rect(0.58, 0.58, 0.63, 0.63), false},
      // The SR's edges are axis-parallel and the crossing test never reports those: the column
      // crosses the SR with no corner of either inside the other.
      {"a column through the SR", &kSquare, rect(0.45, 0.1, 0.55, 0.9), false},
      {"a row through the SR", &kSquare, rect(0.1, 0.45, 0.9, 0.55), false},
      {"every corner ruled out by the edge test", &kBand, rect(0.58, 0.38, 0.62, 0.42), true},
      {"the band's edge through it", &kBand, rect(0.5, 0.4, 0.6, 0.48), false},
      {"across the band", &kBand, rect(0.3, 0.6, 0.7, 0.65), false},
  };
  for (const Case& c : cases) {
    buildSR(0.5, 0.5, 1, *c.zone);
    CRectangle r = c.r;
    EXPECT_EQ(prunedBySR(&r, 1), c.pruned) << c.what;
  }
}

TEST(FinchSegmentTest, HalfSegmentTest) {
  CPoint q(0.5, 0.5);
  struct Case {
    const char* what;
    CPoint b, c, d;
    bool crosses;
  };
  const Case cases[] = {
      {"in the half nearer q", CPoint(0.9, 0.5), CPoint(0.6, 0), CPoint(0.6, 1), true},
      {"at the midpoint", CPoint(0.7, 0.5), CPoint(0.6, 0), CPoint(0.6, 1), true},
      {"in the far half", CPoint(0.65, 0.5), CPoint(0.6, 0), CPoint(0.6, 1), false},
      {"beyond b", CPoint(0.55, 0.5), CPoint(0.6, 0), CPoint(0.6, 1), false},
      {"the line counts in full", CPoint(0.9, 0.5), CPoint(0.6, 2), CPoint(0.6, 3), true},
      {"parallel", CPoint(0.9, 0.5), CPoint(0, 0.6), CPoint(1, 0.6), false},
      {"through q", CPoint(0.9, 0.5), CPoint(0.5, 0), CPoint(0.5, 1), false},
      {"degenerate segment at q", CPoint(0.5, 0.5), CPoint(0.6, 0), CPoint(0.6, 1), false},
  };
  for (const Case& c : cases) {
    CPoint b = c.b, cc = c.c, d = c.d;
    EXPECT_EQ(edgesIntersect(&q, &b, &cc, &d), c.crosses) << c.what;
  }
  // Outside the unit square a crossing never counts.
  CPoint a(-0.5, 0.5), b(-0.1, 0.5), c(-0.4, 0), d(-0.4, 1);
  EXPECT_FALSE(edgesIntersect(&a, &b, &c, &d));
}

}  // namespace
