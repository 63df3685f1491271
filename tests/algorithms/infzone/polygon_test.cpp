// The zone's polygon and the point, rectangle and segment tests against it, on small zones whose
// boundary is known by hand (no trees involved).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "algorithms/infzone/infzone.h"
#include "algorithms/infzone/segment_tests.h"
#include "algorithms/infzone/zone_engine.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "run/experiment.h"
#include "run/query_record.h"

namespace {

class ZonePolygonTest : public testing::Test {
 protected:
  void TearDown() override { resetRunState(); }

  // Query 1 at (qx, qy) with the given facilities added nearest first, polygon built.
  static queryInfo& buildZone(double qx, double qy, int kValue,
                              const std::vector<std::pair<double, double>>& facilities) {
    resetRunState();
    ex().k = kValue;
    ex().numQ = 1;
    ex().queryTable.resize(2);
    ex().queryTable[1] = std::make_unique<queryInfo>();
    ex().queryTable[1]->loc = std::make_unique<CPoint>(qx, qy);
    initializeQuery(1);
    int id = 1;
    for (const auto& [x, y] : facilities) {
      CPoint p(x, y);
      addInfObj(id++, &p, 1);
    }
    constructPolygon(1);
    return *ex().queryTable[1];
  }

  static CRectangle rect(double lx, double ly, double hx, double hy) {
    const double lo[2] = {lx, ly};
    const double hi[2] = {hx, hy};
    return CRectangle(lo, hi);
  }
};

TEST_F(ZonePolygonTest, PolygonIsSortedByAngleAndHoldsTheBoundary) {
  // Zone x + y < 1.3 clipped by the square: the corners but (1, 1), and the cut's two ends.
  queryInfo& query = buildZone(0.5, 0.5, 1, {{0.8, 0.8}});
  ASSERT_EQ(query.polygon.size(), 5u);
  for (size_t i = 1; i < query.polygon.size(); ++i) {
    EXPECT_LT(query.polygon[i - 1]->angleFromQ, query.polygon[i]->angleFromQ);
  }
  // (0.3, 1) first, at 111.8 degrees, snapped onto the top side; (1, 0.3) last, at 338.2.
  EXPECT_NEAR(query.polygon.front()->loc->coord[0], 0.3, 1e-12);
  EXPECT_EQ(query.polygon.front()->loc->coord[1], 1);
  EXPECT_EQ(query.polygon.back()->loc->coord[0], 1);
  EXPECT_NEAR(query.polygon.back()->loc->coord[1], 0.3, 1e-12);
}

TEST_F(ZonePolygonTest, PointClassification) {
  queryInfo& query = buildZone(0.5, 0.5, 1, {{0.8, 0.8}});  // zone: x + y < 1.3
  struct Case {
    double x, y;
    int expected;
  };
  const Case cases[] = {
      {0.5, 0.5, 0},    // q itself
      {0.6, 0.6, 0},    {0.7, 0.7, 1}, {0.95, 0.1, 0}, {0.1, 0.95, 0},
      {0.65, 0.65, 0},  // on the bisector: equidistant counts as inside
      {0.99, 0.99, 1},  {0.05, 0.05, 0},
  };
  for (const Case& c : cases) {
    CPoint p(c.x, c.y);
    EXPECT_EQ(outsideInfZone(&p, 1), c.expected) << c.x << "," << c.y;
  }
  // Beyond maxRadius by more than 1: far outside without a polygon test.
  query.maxRadius = 0.5;
  CPoint far(2.0, 0.5);
  EXPECT_EQ(outsideInfZone(&far, 1), 2);
  // Beyond maxRadius by less than 1: the polygon still decides, here inside.
  query.maxRadius = 0.1;
  CPoint justBeyond(0.95, 0.1);
  EXPECT_EQ(outsideInfZone(&justBeyond, 1), 0);
}

TEST_F(ZonePolygonTest, RectangleOverlap) {
  buildZone(0.5, 0.5, 1, {{0.8, 0.8}});  // zone: x + y < 1.3
  struct Case {
    const char* what;
    CRectangle r;
    bool overlaps;
  };
  const Case cases[] = {
      {"corner inside", rect(0.6, 0.6, 0.9, 0.9), true},
      {"beyond the cut", rect(0.7, 0.7, 0.9, 0.9), false},
      {"holds the whole zone", rect(-0.5, -0.5, 1.5, 1.5), true},
      // A band across the zone whose corners all lie outside (beyond the sides x = 0 and x = 1):
      // only its diagonal meets the oblique cut.
      {"band through the zone", rect(-0.2, 0.4, 1.2, 0.45), true},
      {"outside the square", rect(1.1, 0.1, 1.3, 0.2), false},
  };
  for (const Case& c : cases) {
    CRectangle r = c.r;
    EXPECT_EQ(overlapsInfZone(&r, 1), c.overlaps) << c.what;
    EXPECT_EQ(outsideInfZone(&r, 1), !c.overlaps) << c.what;
  }
}

TEST_F(ZonePolygonTest, RectangleCrossedOnlyThroughAxisParallelEdgesOrOfZeroWidth) {
  // The strict segment test never reports an axis-parallel edge, so these rectangles, which have
  // no corner inside the zone and hold no polygon vertex, overlap it only through the clipping of
  // the polygon's edges against the rectangle.
  struct Case {
    const char* what;
    std::vector<std::pair<double, double>> facilities;
    CRectangle r;
    bool overlaps;
  };
  const Case cases[] = {
      // Zone y < 0.7: a tall band left of q meets only horizontal polygon edges.
      {"band across the zone's horizontal edges", {{0.5, 0.9}}, rect(0.2, -0.1, 0.3, 1.1), true},
      // Zone 0.4375 <= y <= 0.5625 (facilities level with q above and below it), a channel
      // through a node inside the square whose corners all lie above or below it.
      {"channel through a node", {{0.5, 0.625}, {0.5, 0.375}}, rect(0.625, 0.25, 0.75, 0.75),
       true},
      // A column of users with one x: every side and diagonal of the rectangle is vertical. Zone
      // 0.75 <= x + y <= 1.25, crossed by the column with both ends outside.
      {"zero-width node across a diagonal channel", {{0.625, 0.625}, {0.375, 0.375}},
       rect(0.5, 0.1, 0.5, 0.9), true},
      {"zero-width node beyond the channel", {{0.625, 0.625}, {0.375, 0.375}},
       rect(0.75, 0.6, 0.75, 0.9), false},
      {"zero-height node touching the channel", {{0.5, 0.625}, {0.5, 0.375}},
       rect(0.625, 0.5625, 0.75, 0.5625), true},
      {"node just beyond the channel", {{0.5, 0.625}, {0.5, 0.375}},
       rect(0.625, 0.5625 + 1.0 / 1024, 0.75, 0.75), false},
  };
  for (const Case& c : cases) {
    buildZone(0.5, 0.5, 1, c.facilities);
    CRectangle r = c.r;
    EXPECT_EQ(overlapsInfZone(&r, 1), c.overlaps) << c.what;
  }
}

TEST_F(ZonePolygonTest, ConcaveCornerWhereThreeBisectorsMeet) {
  // q = (0.5, 0.5), k = 3: y = 0.625, x = 0.625 and x + y = 1.25 meet at V = (0.625, 0.625), so
  // the quadrant beyond V has three closer objects and V is a concave corner of counter 0. The
  // bisector of (0.9375, 0.9375), x + y = 1.4375, joins the corner's two neighbours on the
  // boundary; without V in the polygon the edge between them would lie on that line and class
  // the points in the quadrant inside.
  queryInfo& query =
      buildZone(0.5, 0.5, 3, {{0.5, 0.75}, {0.75, 0.5}, {0.75, 0.75}, {0.9375, 0.9375}});
  bool hasCorner = false;
  for (vertex* v : query.polygon) {
    hasCorner = hasCorner || (v->loc->coord[0] == 0.625 && v->loc->coord[1] == 0.625);
  }
  EXPECT_TRUE(hasCorner);
  for (auto [x, y] : std::vector<std::pair<double, double>>{
           {0.7, 0.7}, {0.65, 0.66}, {0.6, 0.7}, {0.7, 0.6}, {0.625, 0.7}, {0.75, 0.75}}) {
    CPoint p(x, y);
    EXPECT_EQ(outsideInfZone(&p, 1), computeCounter(&p, 1) >= ex().k ? 1 : 0) << x << "," << y;
  }
}

TEST_F(ZonePolygonTest, QueryOnASideOrCornerClassifiesBothSidesOfACut) {
  // Each case names a point inside the zone and one outside, next to a cut that reaches the side
  // q lies on. There the reflection coincides with q, and along that side the zone's vertices
  // share one angle seen from q, so only their order along the side tells which edge faces a
  // point.
  struct Case {
    const char* what;
    double qx, qy;
    int k;
    std::vector<std::pair<double, double>> facilities;
    double inX, inY, outX, outY;
  };
  const Case cases[] = {
      // The cut leaves the square through the bottom side, which only the side itself bounds.
      {"bottom side", 0.5, 0, 1, {{0.8, 0.1}}, 0.2, 0.3, 0.9, 0.05},
      // Two cuts end on the left side above q; between them only one facility beats a point.
      {"left side", 0, 0.5, 2, {{0.2, 0.9}, {0.25, 0.95}}, 0.01, 0.77, 0.01, 0.99},
      // A vertex sits at q itself, at angle 0 with the vertices along the top side.
      {"corner", 0, 1, 1, {{0.5, 0.5}}, 0.1, 0.8, 0.4, 0.7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    buildZone(c.qx, c.qy, c.k, c.facilities);
    CPoint in(c.inX, c.inY), out(c.outX, c.outY);
    EXPECT_EQ(outsideInfZone(&in, 1), 0);
    EXPECT_EQ(outsideInfZone(&out, 1), 1);
  }
}

// The bichromatic refinement takes every user beyond the polygon's farthest vertex as outside
// without the polygon test; that test must agree everywhere, also on the sides and corners of the
// square, with the query there, and with facilities sharing a location.
TEST_F(ZonePolygonTest, EveryPointBeyondTheFarthestVertexIsOutside) {
  struct Case {
    const char* what;
    double qx, qy;
    int k;
    std::vector<std::pair<double, double>> facilities;
  };
  std::vector<std::pair<double, double>> scattered;
  for (int i = 0; i < 40; ++i) {
    scattered.push_back({(i * 37 % 41) / 41.0, (i * 23 % 43) / 43.0});
  }
  std::vector<std::pair<double, double>> twice = scattered;
  twice.insert(twice.end(), scattered.begin(), scattered.begin() + 20);
  const Case cases[] = {
      {"inside, k 1", 0.5, 0.47, 1, scattered},
      {"inside, k 5", 0.31, 0.62, 5, scattered},
      {"on a corner", 0, 0, 3, scattered},
      {"on a side", 1, 0.4, 4, scattered},
      {"facilities sharing locations", 0.52, 0.5, 6, twice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<double, double>> nearestFirst = c.facilities;
    const auto toQ = [&](const std::pair<double, double>& f) {
      return (f.first - c.qx) * (f.first - c.qx) + (f.second - c.qy) * (f.second - c.qy);
    };
    std::stable_sort(nearestFirst.begin(), nearestFirst.end(),
                     [&](const auto& a, const auto& b) { return toQ(a) < toQ(b); });
    queryInfo& query = buildZone(c.qx, c.qy, c.k, nearestFirst);
    ASSERT_FALSE(query.polygon.empty());
    double reach = 0;
    for (const vertex* v : query.polygon) reach = std::max(reach, v->loc->getDist(query.loc.get()));
    int beyond = 0;
    for (int i = 0; i <= 128; ++i) {
      for (int j = 0; j <= 128; ++j) {
        CPoint p(i / 128.0, j / 128.0);
        if (p.getDist(query.loc.get()) <= reach * (1 + 1e-9) + 1e-12) continue;
        ++beyond;
        ASSERT_NE(outsideInfZone(&p, 1), 0) << p.coord[0] << "," << p.coord[1];
      }
    }
    EXPECT_GT(beyond, 0);
  }
}

// edgeIntersectsInfZone skips what cannot cross (axis-parallel segments, edges whose ranges miss
// the segment's); it must say what edgesIntersect2 says of every edge, also for segments through
// the polygon's vertices, along its axis-parallel edges and crossing it nearly parallel.
TEST_F(ZonePolygonTest, EdgeCrossingAgreesWithTheTestOfEveryEdge) {
  queryInfo& query = buildZone(0.5, 0.47, 2,
                               {{0.55, 0.5}, {0.45, 0.42}, {0.5, 0.55}, {0.58, 0.44}, {0.42, 0.5},
                                {0.5, 0.38}, {0.6, 0.6}, {0.38, 0.6}});
  ASSERT_GE(query.polygon.size(), 3u);
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0.3, 0.7);
  const auto vertexAt = [&](std::size_t i) { return *query.polygon[i % query.polygon.size()]->loc; };
  int crossings = 0;
  for (int round = 0; round < 4000; ++round) {
    CPoint a(unit(rng), unit(rng)), b(unit(rng), unit(rng));
    switch (round % 5) {
      case 1:  // axis-parallel
        b.coord[round % 2] = a.coord[round % 2];
        break;
      case 2:  // from a vertex to a vertex
        a = vertexAt(round);
        b = vertexAt(round / 5 + 2);
        break;
      case 3: {  // nearly along an edge
        const CPoint c = vertexAt(round), d = vertexAt(round + 1);
        a = CPoint(2 * c.coord[0] - d.coord[0], 2 * c.coord[1] - d.coord[1] + 1e-9);
        b = CPoint(2 * d.coord[0] - c.coord[0], 2 * d.coord[1] - c.coord[1] - 1e-9);
        break;
      }
      default:
        break;
    }
    bool expected = false;
    for (std::size_t i = 0; i < query.polygon.size(); ++i) {
      CPoint c = vertexAt(i), d = vertexAt(i + 1);
      expected = expected || edgesIntersect2(&a, &b, &c, &d);
    }
    crossings += expected;
    ASSERT_EQ(edgeIntersectsInfZone(&a, &b, 1), expected)
        << "round " << round << ": " << a.coord[0] << "," << a.coord[1] << " to " << b.coord[0]
        << "," << b.coord[1];
  }
  EXPECT_GT(crossings, 100);
}

TEST(SegmentTests, ProperCrossingsOnly) {
  struct Case {
    const char* what;
    double a[2], b[2], c[2], d[2];
    bool crosses;
  };
  const Case cases[] = {
      {"an X", {0.1, 0.1}, {0.9, 0.9}, {0.1, 0.9}, {0.9, 0.1}, true},
      {"meeting at an end", {0.1, 0.1}, {0.5, 0.5}, {0.5, 0.5}, {0.9, 0.1}, false},
      {"disjoint", {0.1, 0.1}, {0.2, 0.2}, {0.1, 0.9}, {0.9, 0.1}, false},
      {"parallel", {0.1, 0.1}, {0.9, 0.9}, {0.1, 0.2}, {0.9, 1.0}, false},
      {"horizontal through an oblique", {0.1, 0.5}, {0.9, 0.5}, {0.2, 0.1}, {0.8, 0.9}, false},
      {"crossing outside the square", {1.1, 1.1}, {1.9, 1.9}, {1.1, 1.9}, {1.9, 1.1}, false},
  };
  for (const Case& c : cases) {
    CPoint a(c.a[0], c.a[1]), b(c.b[0], c.b[1]), cc(c.c[0], c.c[1]), d(c.d[0], c.d[1]);
    EXPECT_EQ(edgesIntersect2(&a, &b, &cc, &d), c.crosses) << c.what;
    EXPECT_EQ(edgesIntersect2(&cc, &d, &a, &b), c.crosses) << c.what << " (swapped)";
  }
}

}  // namespace
