// The influence-zone engine on its own: the zone a query starts with, how vertices are counted
// and dropped, the radius bookkeeping, the border snap and the extreme border points.
#include "algorithms/infzone/zone_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <random>
#include <vector>

#include "geometry/point.h"
#include "run/experiment.h"
#include "run/query_record.h"

namespace {

struct VertexView {
  double x, y;
  int objID1, objID2, counter;
};

class ZoneEngineTest : public ::testing::Test {
 protected:
  void TearDown() override { resetRunState(); }

  // A run state with one query record at (x, y) and the given k, no trees.
  queryInfo& startQuery(double x, double y, int kValue) {
    resetRunState();
    ex().k = kValue;
    ex().numQ = 1;
    ex().queryTable.resize(2);
    ex().queryTable[1] = std::make_unique<queryInfo>();
    ex().queryTable[1]->loc = std::make_unique<CPoint>(x, y);
    return *ex().queryTable[1];
  }

  static void add(int id, double x, double y) {
    CPoint p(x, y);
    addInfObj(id, &p, 1);
  }

  static void expectVertices(const queryInfo& query, const std::vector<VertexView>& expected) {
    ASSERT_EQ(query.vertexList.size(), expected.size());
    size_t i = 0;
    for (const auto& v : query.vertexList) {
      SCOPED_TRACE(testing::Message() << "vertex " << i);
      EXPECT_NEAR(v->loc->coord[0], expected[i].x, 1e-12);
      EXPECT_NEAR(v->loc->coord[1], expected[i].y, 1e-12);
      EXPECT_EQ(v->objID1, expected[i].objID1);
      EXPECT_EQ(v->objID2, expected[i].objID2);
      EXPECT_EQ(v->obj1->objID, v->objID1);
      EXPECT_EQ(v->obj2->objID, v->objID2);
      EXPECT_EQ(v->counter, expected[i].counter);
      ++i;
    }
  }

  // numVertices of every object must equal the number of live vertices naming it.
  static void expectVertexCountsConsistent(const queryInfo& query) {
    for (const auto& obj : query.infList) {
      int naming = 0;
      for (const auto& v : query.vertexList) {
        naming += (v->obj1 == obj.get()) + (v->obj2 == obj.get());
      }
      EXPECT_EQ(obj->numVertices, naming) << "object " << obj->objID;
    }
  }

  static std::vector<int> objectIds(const queryInfo& query) {
    std::vector<int> ids;
    for (const auto& obj : query.infList) ids.push_back(obj->objID);
    return ids;
  }
};

const std::vector<VertexView> kInitialCorners = {
    {0, 1, -2, -1, 0}, {1, 1, -3, -2, 0}, {0, 0, -4, -1, 0}, {1, 0, -4, -3, 0}};

TEST_F(ZoneEngineTest, InitializeQueryStartsWithTheFourCornersForAnyK) {
  for (int kValue : {1, 2, 3, 10}) {
    SCOPED_TRACE(testing::Message() << "k " << kValue);
    queryInfo& query = startQuery(0.3, 0.6, kValue);
    initializeQuery(1);
    EXPECT_FALSE(zoneRun().INITIALIZING);
    EXPECT_EQ(objectIds(query), (std::vector<int>{-1, -2, -3, -4}));
    expectVertices(query, kInitialCorners);
    for (const auto& obj : query.infList) EXPECT_EQ(obj->numVertices, 2);
    EXPECT_EQ(query.maxRadius, 10);
    EXPECT_EQ(query.minRadius, 0);
    ASSERT_NE(query.zoneMBR, nullptr);
    EXPECT_EQ(query.zoneMBR->getMinDist(query.loc.get()), 0);
  }
}

TEST_F(ZoneEngineTest, WithKOneTheCornersAreExtremeTwice) {
  queryInfo& query = startQuery(0.3, 0.6, 1);
  initializeQuery(1);
  // Once as vertices with counter k-1, once as extreme points of the border.
  ASSERT_EQ(query.extremePoints.size(), 8u);
  auto it = query.extremePoints.begin();
  for (int round = 0; round < 2; ++round) {
    for (const auto& v : query.vertexList) {
      EXPECT_EQ(*it, v->loc.get());
      ++it;
    }
  }
}

TEST_F(ZoneEngineTest, VertexReachingKIsDroppedAndItsObjectsLoseIt) {
  // The bisector of q = (0.5, 0.5) and (0.5, 0.9) is y = 0.7: both top corners are beaten once.
  queryInfo& query = startQuery(0.5, 0.5, 1);
  initializeQuery(1);
  add(7, 0.5, 0.9);
  expectVertices(query, {{0, 0, -4, -1, 0}, {1, 0, -4, -3, 0}, {0, 0.7, 7, -1, 0},
                         {1, 0.7, 7, -3, 0}});
  expectVertexCountsConsistent(query);
  EXPECT_EQ(query.infList.back()->numVertices, 2);
  EXPECT_EQ((*std::next(query.infList.begin()))->numVertices, 0);  // the top side, -2
  // The farthest remaining vertices are the two bottom corners.
  EXPECT_NEAR(query.maxRadius, 0.5, 1e-15);

  // With k = 2 the same object leaves the top corners at counter k-1: they stay.
  queryInfo& query2 = startQuery(0.5, 0.5, 2);
  initializeQuery(1);
  add(7, 0.5, 0.9);
  expectVertices(query2, {{0, 1, -2, -1, 1}, {1, 1, -3, -2, 1}, {0, 0, -4, -1, 0},
                          {1, 0, -4, -3, 0}, {0, 0.7, 7, -1, 0}, {1, 0.7, 7, -3, 0}});
  expectVertexCountsConsistent(query2);
}

bool sameLocation(const CPoint& a, const CPoint& b) {
  return a.coord[0] == b.coord[0] && a.coord[1] == b.coord[1];
}

// Recounts of a vertex: the objects strictly closer to v than q, and the objects whose bisectors
// pass through v (as close to v as q is). The two objects whose bisectors meet at v, and every
// object at one of their locations, are on those very bisectors whatever the rounding says.
struct Recount {
  int closer = 0;
  int through = 0;
};

Recount recount(const queryInfo& query, const vertex& v) {
  Recount r;
  const CPoint* q = query.loc.get();
  for (const auto& x : query.infList) {
    const bool own = sameLocation(*x->loc, *v.obj1->loc) || sameLocation(*x->loc, *v.obj2->loc);
    if (own) {
      r.through++;
    } else if (v.loc->pliesInSpace(q, x->loc.get())) {
      r.closer++;
    } else if (!v.loc->pliesInSpace(x->loc.get(), q)) {
      r.through++;
    }
  }
  return r;
}

TEST_F(ZoneEngineTest, CountersStayExactThroughManyAdditions) {
  // Facilities arrive nearest first, as the pruning traversal hands them over. After every
  // addition each incrementally kept counter (and number of bisectors through the vertex) must
  // equal a recount, stay below k, and the vertices must lie in the square with their objects'
  // vertex counts in step. The tight pairs give nearly parallel bisectors, whose computed
  // intersections lie a few 1e-15 off both lines; repeating a location repeats its bisector; on
  // a lattice of sixteenths many bisectors meet in one point.
  enum class Kind { kUniform, kTightPairs, kTightPairsRepeated, kLattice };
  struct Case {
    const char* what;
    Kind kind;
  };
  const Case cases[] = {{"uniform", Kind::kUniform},
                        {"tight pairs", Kind::kTightPairs},
                        {"tight pairs, repeated", Kind::kTightPairsRepeated},
                        {"lattice with repeats", Kind::kLattice}};
  for (Case c : cases) {
    for (int kValue : {1, 2, 3, 5, 10}) {
      SCOPED_TRACE(testing::Message() << c.what << ", k " << kValue);
      std::mt19937 random(17);
      std::uniform_real_distribution<double> unit(0, 1);
      std::uniform_int_distribution<int> sixteenth(0, 16);
      queryInfo& query = c.kind == Kind::kLattice ? startQuery(0.4375, 0.5625, kValue)
                                                  : startQuery(0.4, 0.55, kValue);
      initializeQuery(1);
      std::vector<std::pair<double, double>> points;
      for (int i = 0; i < 60; ++i) {
        if (c.kind == Kind::kUniform) {
          points.emplace_back(unit(random), unit(random));
        } else if (c.kind == Kind::kLattice) {
          const std::pair<double, double> cell(sixteenth(random) / 16.0, sixteenth(random) / 16.0);
          if (cell == std::make_pair(0.4375, 0.5625)) continue;  // q's own location is never added
          points.push_back(cell);
          if (i % 4 == 0) points.push_back(cell);
        } else {
          const double x = 0.6 + 0.1 * unit(random), y = 0.6 + 0.1 * unit(random);
          points.emplace_back(x, y);
          points.emplace_back(x + 1e-4 * unit(random), y + 1e-4 * unit(random));
          if (c.kind == Kind::kTightPairsRepeated) points.push_back(points.back());
        }
      }
      std::stable_sort(points.begin(), points.end(), [&](const auto& a, const auto& b) {
        CPoint pa(a.first, a.second), pb(b.first, b.second);
        return pa.getDist(query.loc.get()) < pb.getDist(query.loc.get());
      });
      int id = 1;
      for (const auto& [x, y] : points) {
        add(id++, x, y);
        for (const auto& v : query.vertexList) {
          const Recount r = recount(query, *v);
          EXPECT_EQ(v->counter, r.closer);
          EXPECT_EQ(v->onBisectors, r.through);
          EXPECT_LT(v->counter, kValue);
          EXPECT_TRUE(withinDataSpace(v->loc.get()));
          EXPECT_NE(v->objID1, v->objID2);
          EXPECT_LE(v->distFromQ, query.maxRadius);
        }
        expectVertexCountsConsistent(query);
      }
    }
  }
}

// What the traversals and the polygon see of a zone after one addition: the summaries, and
// every vertex with whether it is on the boundary (with its counters when it is).
struct ZoneSnapshot {
  double maxRadius;
  std::vector<std::pair<double, double>> extremes;
  std::vector<std::vector<double>> vertices;  // x, y, ids, boundary, and the counters if so

  bool operator==(const ZoneSnapshot&) const = default;
};

ZoneSnapshot snapshot(const queryInfo& query) {
  ZoneSnapshot z{query.maxRadius, {}, {}};
  for (const CPoint* p : query.extremePoints) z.extremes.emplace_back(p->coord[0], p->coord[1]);
  for (const auto& v : query.vertexList) {
    const bool boundary = isZoneBoundaryVertex(v.get());
    std::vector<double> row = {v->loc->coord[0], v->loc->coord[1], double(v->objID1),
                               double(v->objID2), double(boundary)};
    if (boundary) {
      row.push_back(v->counter);
      row.push_back(v->onBisectors);
    }
    z.vertices.push_back(row);
  }
  return z;
}

// The summaries as they are defined, from the vertex list alone: maxRadius the largest distFromQ
// of the vertices on the boundary or on the border of the square (10 while none is on the
// boundary), and the extreme points the corner candidates, then the vertices on the border that
// come first or last along a side they lie on, each in the list's order.
ZoneSnapshot summariesFromTheList(const queryInfo& query) {
  ZoneSnapshot z{10, {}, {}};
  bool anyOnBoundary = false;
  double maxRadius = 0;
  std::list<CPoint*> border;
  for (const auto& v : query.vertexList) {
    const double x = v->loc->coord[0], y = v->loc->coord[1];
    const bool onBorder = x == 0 || x == 1 || y == 0 || y == 1;
    const bool boundary = isZoneBoundaryVertex(v.get());
    anyOnBoundary |= boundary;
    if (boundary || onBorder) maxRadius = std::max(maxRadius, v->distFromQ);
    if (isZoneCornerCandidate(v.get())) z.extremes.emplace_back(x, y);
    if (onBorder) border.push_back(v->loc.get());
  }
  keepExtremeBoundaryPoints(&border);
  for (const CPoint* p : border) z.extremes.emplace_back(p->coord[0], p->coord[1]);
  if (anyOnBoundary) z.maxRadius = maxRadius;
  return z;
}

TEST_F(ZoneEngineTest, DeferredCountingShowsTheZoneOfCountingEveryVertexAtEveryAddition) {
  // The same objects added with and without deferral (and with the crossings counted along each
  // new bisector, or each against every object; and the summaries read through the class bits,
  // or from the slots kept of them) must give, after every addition, the same vertices,
  // summaries and boundary, the summaries those of their definition; a vertex off the boundary may
  // lag behind in its record's counters, but never so far that it would look on the boundary. The
  // nearest-first order the deferral counts on is kept in some cases and broken in others
  // (shuffled; or one object far out of order), which must not change anything either.
  enum class Kind { kUniform, kTightPairsRepeated, kLattice, kSameDistances };
  // kLowerK: nearest first, and k one less from half the objects on (every vertex is then due
  // anew).
  enum class Order { kNearestFirst, kShuffled, kOneLate, kLowerK };
  const Kind kinds[] = {Kind::kUniform, Kind::kTightPairsRepeated, Kind::kLattice,
                        Kind::kSameDistances};
  for (Kind kind : kinds) {
    for (Order order : {Order::kNearestFirst, Order::kShuffled, Order::kOneLate, Order::kLowerK}) {
      for (int kValue : {1, 2, 3, 5, 10, 30}) {
        SCOPED_TRACE(testing::Message() << "kind " << int(kind) << ", order " << int(order)
                                        << ", k " << kValue);
        std::mt19937 random(29);
        std::uniform_real_distribution<double> unit(0, 1);
        std::uniform_int_distribution<int> sixteenth(0, 16);
        const CPoint q = kind == Kind::kLattice ? CPoint(0.4375, 0.5625) : CPoint(0.4, 0.55);
        std::vector<std::pair<double, double>> points;
        for (int i = 0; i < 90; ++i) {
          if (kind == Kind::kUniform) {
            points.emplace_back(unit(random), unit(random));
          } else if (kind == Kind::kLattice) {
            const std::pair<double, double> cell(sixteenth(random) / 16.0,
                                                 sixteenth(random) / 16.0);
            if (cell == std::make_pair(q.coord[0], q.coord[1])) continue;
            points.push_back(cell);
            if (i % 4 == 0) points.push_back(cell);
          } else if (kind == Kind::kSameDistances) {
            // On circles around q: many objects at one distance, which leave the heap in no
            // fixed order.
            const double r = 0.05 * (1 + i / 12), a = 0.5236 * (i % 12);
            points.emplace_back(q.coord[0] + r * std::cos(a), q.coord[1] + r * std::sin(a));
          } else {
            const double x = 0.6 + 0.1 * unit(random), y = 0.6 + 0.1 * unit(random);
            points.emplace_back(x, y);
            points.emplace_back(x + 1e-4 * unit(random), y + 1e-4 * unit(random));
            points.push_back(points.back());
          }
        }
        std::stable_sort(points.begin(), points.end(), [&](const auto& a, const auto& b) {
          CPoint pa(a.first, a.second), pb(b.first, b.second);
          return pa.getDist(&q) < pb.getDist(&q);
        });
        if (order == Order::kShuffled) std::shuffle(points.begin(), points.end(), random);
        if (order == Order::kOneLate) std::rotate(points.begin(), points.begin() + 1,
                                                  points.begin() + points.size() / 2);
        std::vector<ZoneSnapshot> counted;
        // The reference counts every vertex at every addition and each crossing against every
        // object; the others defer, count the crossings along the new bisector, or both.
        for (auto [defer, sweep] :
             {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
          const bool reference = !defer && !sweep;
          queryInfo& query = startQuery(q.coord[0], q.coord[1], kValue);
          zoneRun().deferCounting = defer;
          zoneRun().sweepAlways = sweep;
          // The reference reads its summaries through the class bits, the others from the slots
          // the engine keeps of them.
          zoneRun().summarySlotsAlways = !reference;
          initializeQuery(1);
          int id = 1;
          for (std::size_t n = 0; n < points.size(); ++n) {
            if (order == Order::kLowerK && kValue > 1 && n == points.size() / 2)
              ex().k = kValue - 1;
            add(id++, points[n].first, points[n].second);
            const ZoneSnapshot now = snapshot(query);
            // The engine keeps what its summaries are made of from one addition to the next.
            const ZoneSnapshot defined = summariesFromTheList(query);
            ASSERT_EQ(now.maxRadius, defined.maxRadius) << "after object " << n;
            ASSERT_EQ(now.extremes, defined.extremes) << "after object " << n;
            if (reference) {
              counted.push_back(now);
              continue;
            }
            SCOPED_TRACE(testing::Message() << "after object " << n << (defer ? ", deferred" : "")
                                            << (sweep ? ", swept" : ""));
            ASSERT_EQ(now, counted[n]);
            for (const auto& v : query.vertexList) {
              const Recount r = recount(query, *v);
              if (r.closer + r.through < ex().k) {
                EXPECT_LE(v->counter, r.closer);
                EXPECT_LT(v->counter + v->onBisectors, ex().k);
              }
            }
            expectVertexCountsConsistent(query);
          }
        }
      }
    }
  }
}

// Every vertex of the query's zone against a recount, with the fields a new record starts with:
// no angle yet, and the SR's count of bisectors through it (its own two, and those of the objects
// within 1e-11 in squared distance) over the first bisectorsChecked objects, nothing left from
// the record's earlier use.
void expectZoneExact(const queryInfo& query, int kValue) {
  for (const auto& v : query.vertexList) {
    const Recount r = recount(query, *v);
    EXPECT_EQ(v->counter, r.closer);
    EXPECT_EQ(v->onBisectors, r.through);
    EXPECT_LT(v->counter, kValue);
    EXPECT_LE(v->distFromQ, query.maxRadius);
    EXPECT_EQ(v->angleFromQ, 0);
    ASSERT_LE(v->bisectorsChecked, query.infList.size());
    int through = 2;
    auto x = query.infList.begin();
    for (std::size_t i = 0; i < v->bisectorsChecked; ++i, ++x) {
      if (x->get() == v->obj1 || x->get() == v->obj2) continue;
      through += std::fabs(v->loc->getDist(query.loc.get()) - v->loc->getDist((*x)->loc.get())) <=
                 1e-11;
    }
    EXPECT_EQ(v->bisectorsThrough, through);
  }
}

TEST_F(ZoneEngineTest, ZonesStayExactWhenTheEngineMovesBetweenQueriesAndReusesRecords) {
  // The engine keeps working copies of one query's vertices and objects, and reuses the records
  // of removed vertices. Two queries grown in turn make it start over from the other query's
  // lists at every addition; a query handed back and started again reuses all its records.
  constexpr int kValue = 3;
  startQuery(0.4, 0.55, kValue);
  ex().queryTable.resize(3);
  ex().queryTable[2] = std::make_unique<queryInfo>();
  ex().queryTable[2]->loc = std::make_unique<CPoint>(0.6, 0.35);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<CPoint> points;
  for (int i = 0; i < 40; ++i) points.emplace_back(unit(random), unit(random));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    initializeQuery(1);
    initializeQuery(2);
    for (int i = 0; i < 40; ++i) {
      for (int qID : {1, 2}) {
        // Each query takes the points nearest first: the i-th nearest to it.
        std::vector<CPoint> order = points;
        std::stable_sort(order.begin(), order.end(), [&](const CPoint& a, const CPoint& b) {
          return a.getDist(ex().queryTable[qID]->loc.get()) <
                 b.getDist(ex().queryTable[qID]->loc.get());
        });
        CPoint p = order[i];
        addInfObj(i + 1, &p, qID);
        expectZoneExact(*ex().queryTable[qID], kValue);
        expectVertexCountsConsistent(*ex().queryTable[qID]);
      }
    }
    for (int qID : {1, 2}) {
      handBackVertices(qID);
      EXPECT_TRUE(ex().queryTable[qID]->vertexList.empty());
      EXPECT_TRUE(ex().queryTable[qID]->extremePoints.empty());
      ex().queryTable[qID]->infList.clear();
    }
  }
}

TEST_F(ZoneEngineTest, LoweringKDropsTheVerticesItNowBeatsAtTheNextAddition) {
  // The engine classifies vertices for the k it last saw; with a smaller k the next addition
  // looks at all of them again.
  queryInfo& query = startQuery(0.5, 0.5, 4);
  initializeQuery(1);
  add(1, 0.5, 0.6);
  add(2, 0.5, 0.65);
  add(3, 0.5, 0.7);  // the top corners at counter 3
  ex().k = 2;
  add(4, 0.1, 0.15);
  for (const auto& v : query.vertexList) EXPECT_LT(v->counter, 2);
  expectZoneExact(query, 2);
  expectVertexCountsConsistent(query);
}

TEST_F(ZoneEngineTest, BisectorsMeetingInOnePointMakeABoundaryVertexOfASmallCounter) {
  // q = (0.5, 0.5); the bisectors y = 0.625, x = 0.625 and x + y = 1.25 all pass through
  // (0.625, 0.625). With k = 3 the zone is the square without the quadrant beyond that point,
  // which is a concave corner although nothing is closer to it than q (counter 0 < k - 2).
  queryInfo& query = startQuery(0.5, 0.5, 3);
  initializeQuery(1);
  add(1, 0.5, 0.75);
  add(2, 0.75, 0.5);
  add(3, 0.75, 0.75);
  int atCorner = 0;
  for (const auto& v : query.vertexList) {
    if (v->loc->coord[0] == 0.625 && v->loc->coord[1] == 0.625) {
      ++atCorner;
      EXPECT_EQ(v->counter, 0);
      EXPECT_EQ(v->onBisectors, 3);
      EXPECT_TRUE(isZoneBoundaryVertex(v.get()));
      EXPECT_TRUE(isZoneCornerCandidate(v.get()));  // more than two bisectors: kept for pruning
    }
  }
  EXPECT_EQ(atCorner, 3);  // one record per pair of the three bisectors

  // An object closer to the corner than q lifts its counter to 1: it is still on the boundary at
  // k = 3, and at k = 5 no longer, since at most 4 objects are closer anywhere around it.
  add(4, 0.7, 0.7);
  for (const auto& v : query.vertexList) {
    if (v->loc->coord[0] == 0.625 && v->loc->coord[1] == 0.625) {
      EXPECT_EQ(v->counter, 1);
      EXPECT_TRUE(isZoneBoundaryVertex(v.get()));
      ex().k = 5;
      EXPECT_FALSE(isZoneBoundaryVertex(v.get()));
      ex().k = 3;
    }
  }
}

TEST_F(ZoneEngineTest, ObjectsSharingALocationShareOneBisector) {
  // Three facilities at (0.5, 0.75): with k = 3 the half-plane y > 0.625 is outside the zone, so
  // the crossing with x = 0.625 bounds the zone although its counter is 0.
  queryInfo& query = startQuery(0.5, 0.5, 3);
  initializeQuery(1);
  add(1, 0.5, 0.75);
  add(2, 0.5, 0.75);
  add(3, 0.5, 0.75);
  add(4, 0.75, 0.5);
  int onCrossing = 0;
  for (const auto& v : query.vertexList) {
    const bool own1 = v->objID1 >= 1 && v->objID1 <= 3;
    const bool own2 = v->objID2 >= 1 && v->objID2 <= 3;
    EXPECT_FALSE(own1 && own2) << "equal bisectors never cross";
    if (v->loc->coord[0] == 0.625 && v->loc->coord[1] == 0.625) {
      ++onCrossing;
      EXPECT_EQ(v->counter, 0);
      EXPECT_EQ(v->onBisectors, 4);
      EXPECT_TRUE(isZoneBoundaryVertex(v.get()));
    }
  }
  EXPECT_EQ(onCrossing, 3);
  expectVertexCountsConsistent(query);
}

TEST_F(ZoneEngineTest, TheSideThroughAQueryOnItPassesThroughTheVerticesOnIt) {
  // q on the bottom side: its reflection -4 lies at q and stands for the side y = 0. The
  // bisectors of (0.75, 0.25) (x + y = 0.75) and of (1, 0) (x = 0.75) meet on that side.
  queryInfo& query = startQuery(0.5, 0, 1);
  initializeQuery(1);
  add(1, 0.75, 0.25);
  add(2, 1, 0);
  int onSide = 0;
  for (const auto& v : query.vertexList) {
    if (v->loc->coord[0] == 0.75 && v->loc->coord[1] == 0) {
      ++onSide;
      EXPECT_EQ(v->onBisectors, 3) << v->objID1 << "/" << v->objID2;
    } else if (v->objID1 < 0 || v->objID2 < 0) {
      EXPECT_EQ(v->onBisectors, 2) << v->objID1 << "/" << v->objID2;
    }
  }
  EXPECT_EQ(onSide, 3);  // (1, -4), (2, -4) and (2, 1)
}

TEST_F(ZoneEngineTest, MaxRadiusStaysOpenUntilAVertexIsWithinTwoOfK) {
  // k = 5: each object above q on the vertical through it beats both top corners once more.
  queryInfo& query = startQuery(0.5, 0.5, 5);
  initializeQuery(1);
  add(1, 0.5, 0.6);
  add(2, 0.5, 0.65);
  EXPECT_EQ(query.maxRadius, 10);  // no counter has reached k - 2 = 3 yet
  add(3, 0.5, 0.7);
  // The top corners are at counter 3 now; the farthest boundary vertices are the corners.
  EXPECT_DOUBLE_EQ(query.maxRadius, 0.5);
}

TEST_F(ZoneEngineTest, MaxRadiusReachesTheFarthestBorderVertex) {
  // k = 3, q = (0.3, 0.7), one object above q (bisector y = 0.75): the top corners reach
  // k - 2 = 1, at squared distances 0.18 and 0.58 from q, while the farthest vertex, the corner
  // (1, 0) at 0.98, keeps counter 0 and bounds the zone only as a vertex on the border.
  queryInfo& query = startQuery(0.3, 0.7, 3);
  initializeQuery(1);
  add(1, 0.3, 0.8);
  EXPECT_DOUBLE_EQ(query.maxRadius, 0.98);
}

TEST_F(ZoneEngineTest, EquidistantVertexIsNotCounted) {
  // (1.5, 1.5) is exactly as far from the corner (1, 1) as q = (0.5, 0.5) is.
  queryInfo& query = startQuery(0.5, 0.5, 1);
  initializeQuery(1);
  add(9, 1.5, 1.5);
  ASSERT_GE(query.vertexList.size(), 2u);
  auto corner = std::next(query.vertexList.begin());
  ASSERT_EQ((*corner)->objID1, -3);
  ASSERT_EQ((*corner)->objID2, -2);
  EXPECT_EQ((*corner)->counter, 0);
}

TEST_F(ZoneEngineTest, QueryOnASideStillHasItsFourCorners) {
  // q on the bottom side coincides with its reflection -4; the side itself bounds the zone.
  struct Case {
    double x, y;
  };
  for (Case c : {Case{0.5, 0}, Case{0, 0.4}, Case{1, 0.25}, Case{0.75, 1}, Case{0, 0}}) {
    SCOPED_TRACE(testing::Message() << "q " << c.x << "," << c.y);
    queryInfo& query = startQuery(c.x, c.y, 1);
    initializeQuery(1);
    expectVertices(query, kInitialCorners);
    for (const auto& obj : query.infList) EXPECT_EQ(obj->numVertices, 2);
  }
}

TEST_F(ZoneEngineTest, ReflectionAtTheQueryNeverCountsAgainstAVertex) {
  queryInfo& query = startQuery(0.5, 0, 1);
  initializeQuery(1);
  for (const auto& v : query.vertexList) {
    EXPECT_EQ(computeCounter(v->loc.get(), 1), 0);
  }
  CPoint inside(0.5, 0.5);
  EXPECT_EQ(computeCounter(&inside, 1), 0);
}

// A zone that grows, or a crossing that is not as far from its objects as from q, is the mark of
// arithmetic too imprecise for the polygon: the zone is flagged inexact (its answers are then
// verified exactly) and the run goes on, the radius taking the larger value, which prunes less.
TEST_F(ZoneEngineTest, ImpreciseZoneIsFlaggedInsteadOfStoppingTheRun) {
  {
    queryInfo& query = startQuery(0.5, 0.5, 1);
    initializeQuery(1);
    EXPECT_FALSE(zoneRun().inexact);
    query.maxRadius = 0.1;  // smaller than the distance of the corners that stay
    add(5, 0.52, 0.5);
    EXPECT_TRUE(zoneRun().inexact);
    EXPECT_GT(query.maxRadius, 0.1);
  }
  {
    startQuery(0.5, 0.5, 1);
    initializeQuery(1);
    add(1, 0.5, 0.9);
    ex().queryTable[1]->infList.back()->loc->coord[0] = 0.8;  // off its bisector now
    add(2, 0.9, 0.5);
    EXPECT_TRUE(zoneRun().inexact);
    startQuery(0.5, 0.5, 1);
    initializeQuery(1);  // the next zone starts exact
    EXPECT_FALSE(zoneRun().inexact);
  }
  // Two facilities 1e-6 apart seen from far away: their bisectors with q are nearly parallel and
  // meet inside the square, where the rounding is far beyond 1e-11.
  for (double separation : {1e-6, 1e-7, 1e-9}) {
    startQuery(0.1, 0.1, 1);
    initializeQuery(1);
    add(1, 0.5, 0.5);
    add(2, 0.5, 0.5 + separation);
    SUCCEED() << "no stop at " << separation;
  }
}

TEST(ZoneEnginePreciseCrossing, AbsoluteAndRelativeLimits) {
  EXPECT_TRUE(preciseCrossing(0.25, 0.25));
  EXPECT_TRUE(preciseCrossing(0.25, 0.25 + 2e-12));
  EXPECT_FALSE(preciseCrossing(0.25, 0.25 + 2e-11));
  EXPECT_TRUE(preciseCrossing(1e-12, 1e-12 * (1 + 1e-10)));
  EXPECT_FALSE(preciseCrossing(1e-12, 1e-12 * (1 + 1e-8)));
  EXPECT_TRUE(preciseCrossing(0, 0));
}

TEST_F(ZoneEngineTest, BrokenVertexStopsWithTheConditionText) {
  // The messages name the conditions as the code states them, spelled in the vertex record's
  // own terms.
  struct Case {
    const char* what;
    void (*breakZone)();
    const char* message;
  };
  const Case cases[] = {
      // An object with id 0 names a vertex that a later object then beats.
      {"object id 0",
       [] {
         add(0, 0.5, 0.9);
         add(5, 0.2, 0.75);
       },
       "\\(\\*iList\\)->objID1!=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startQuery(0.5, 0.5, 1);
    initializeQuery(1);
    EXPECT_DEATH(c.breakZone(), c.message);
  }
}

TEST(ZoneEngineBorderSnap, SnapsOnlyTheFirstSideWithin1e11) {
  struct Case {
    double x, y;
    bool snapped;
    double sx, sy;
  };
  const Case cases[] = {
      {1e-12, 0.5, true, 0, 0.5},
      {-1e-12, 0.5, true, 0, 0.5},
      {1 - 1e-12, 0.5, true, 1, 0.5},
      {0.5, 1e-12, true, 0.5, 0},
      {0.5, 1 + 1e-12, true, 0.5, 1},
      {1e-12, 1 - 1e-12, true, 0, 1 - 1e-12},  // only x changes
      {1e-11, 0.5, false, 1e-11, 0.5},         // the bound itself is not within
      {0.5, 0.5, false, 0.5, 0.5},
      {0, 0.3, true, 0, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    CPoint p(c.x, c.y);
    EXPECT_EQ(liesAtDataSpaceBoundary(&p), c.snapped);
    EXPECT_EQ(p.coord[0], c.sx);
    EXPECT_EQ(p.coord[1], c.sy);
  }
}

TEST(ZoneEngineExtremes, KeepsOnlyTheEndsOfEachSide) {
  CPoint b1(0.2, 0), b2(0.5, 0), b3(0.9, 0);  // bottom side
  CPoint left(0, 0.5);                         // the only point on the left side
  CPoint corner(1, 1);                         // top and right
  CPoint top1(0.3, 1), top2(0.3, 1);           // two equal points on the top side
  CPoint inner(0.5, 0.5);                      // on no side
  CPoint right(1, 0.6);                        // right side, below the corner

  struct Case {
    std::list<CPoint*> in, out;
  };
  const Case cases[] = {
      {{}, {}},
      {{&b1, &b2, &b3}, {&b1, &b3}},
      {{&left}, {&left}},
      {{&inner}, {}},
      {{&b2, &inner, &left}, {&b2, &left}},
      // The corner is the top side's largest x and the right side's largest y; right is the
      // right side's smallest y; the two equal top points are the top side's smallest x.
      {{&top1, &corner, &right, &top2}, {&top1, &corner, &right, &top2}},
      {{&corner, &b1, &b2, &b3, &right, &left}, {&corner, &b1, &b3, &right, &left}},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << i++);
    std::list<CPoint*> L = c.in;
    keepExtremeBoundaryPoints(&L);
    EXPECT_EQ(L, c.out);
  }
  EXPECT_EQ(b2.coord[0], 0.5);  // removal never touches the points themselves
}

TEST(ZoneEngineComparators, PolarAngleAboutTheGlobalPointNearerFirstOnEqualAngles) {
  zoneRun().GLOBAL_POINT = std::make_unique<CPoint>(0.5, 0.5);
  CPoint east(0.9, 0.5), eastNear(0.6, 0.5), north(0.5, 0.9), west(0.1, 0.5);
  EXPECT_TRUE(sortOnPolarAngle(&east, &north));
  EXPECT_FALSE(sortOnPolarAngle(&north, &east));
  EXPECT_TRUE(sortOnPolarAngle(&north, &west));
  EXPECT_TRUE(sortOnPolarAngle(&eastNear, &east));
  EXPECT_FALSE(sortOnPolarAngle(&east, &eastNear));
  EXPECT_FALSE(sortOnPolarAngle(&east, &east));
  resetRunState();
}

TEST(ZoneEngineComparators, CommonObjectOfTwoVertices) {
  infobj a, b, c;
  a.objID = 1;
  b.objID = 2;
  c.objID = 3;
  vertex ab, bc, ca;
  ab.obj1 = &a;
  ab.obj2 = &b;
  bc.obj1 = &b;
  bc.obj2 = &c;
  ca.obj1 = &c;
  ca.obj2 = &a;
  EXPECT_EQ(getCommonObj(&ab, &bc), &b);
  EXPECT_EQ(getCommonObj(&bc, &ab), &b);
  EXPECT_EQ(getCommonObj(&ab, &ca), &a);
  EXPECT_EQ(getCommonObj(&ca, &bc), &c);
}

}  // namespace
