// The zone engine's kernels: every width gives, lane for lane, the counts of the scalar decision,
// on random points and on the ties that hard data is full of (objects exactly on a vertex's
// circle through q, a rounding step inside or outside it, at the tolerance's edge), and the
// crossings of the scalar intersection on lines crossing at the square's sides and corners, at
// maxRadius exactly, and parallel ones.
#include "algorithms/infzone/zone_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "algorithms/infzone/zone_engine.h"
#include "algorithms/infzone/zone_stance.h"
#include "geometry/constants.h"
#include "geometry/equation.h"
#include "geometry/point.h"

namespace {

using zone_kernels::VertexLanes;

// Objects around v whose squared distances from v sit exactly on, just around and far from dQ:
// mirror images of q through v's axes (equal distance in exact arithmetic), those nudged by one
// ulp, random points, and padding far away up to a multiple of eight.
struct ObjectSet {
  std::vector<double> xs, ys;
  std::size_t count = 0;
};

ObjectSet objectsAround(double vx, double vy, double qx, double qy, std::mt19937_64& rng,
                        std::size_t count) {
  std::uniform_real_distribution<double> unit(0, 1);
  ObjectSet s;
  for (std::size_t i = 0; i < count; ++i) {
    double x = unit(rng), y = unit(rng);
    switch (i % 5) {
      case 0:  // q mirrored across v (on the circle, up to rounding)
        x = 2 * vx - qx;
        y = 2 * vy - qy;
        break;
      case 1:  // q reflected in the vertical through v: exactly on the circle
        x = 2 * vx - qx;
        y = qy;
        break;
      case 2:  // one ulp off the circle
        x = std::nextafter(2 * vx - qx, 2.0);
        y = qy;
        break;
      case 3:  // q itself: exactly on the circle
        x = qx;
        y = qy;
        break;
      default:
        break;
    }
    s.xs.push_back(x);
    s.ys.push_back(y);
  }
  s.count = count;
  while (s.xs.size() % 8 != 0) {
    s.xs.push_back(1e100);
    s.ys.push_back(1e100);
  }
  return s;
}

struct Counts {
  int c = 0;
  int through = 0;
  int near = 0;  // within the SR's on-bisector tolerance (only the crossing counts give it)
  bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& counts) {
  return out << "c " << counts.c << " through " << counts.through << " near " << counts.near;
}

// The scalar decision for every object but `skip`.
Counts scalarCount(const ObjectSet& s, double vx, double vy, double dQ, std::size_t skip) {
  Counts r;
  for (std::size_t j = 0; j < s.count; ++j) {
    if (j == skip) continue;
    const DistanceStance d = stanceByDistanceOnly(s.xs[j], s.ys[j], vx, vy, dQ);
    r.c += d.closer;
    r.through += d.through;
    const double dx = vx - s.xs[j], dy = vy - s.ys[j];
    r.near += std::fabs(dQ - (dx * dx + dy * dy)) <= 1e-11;
  }
  return r;
}

using CrossingCountFn = void (*)(const double*, const double*, std::size_t,
                                 const zone_kernels::CrossingLanes&);

bool always() { return true; }

using ObjectCountFn = zone_kernels::VertexStance (*)(const zone_kernels::ObjectLanes&,
                                                     std::size_t, std::size_t, double, double,
                                                     double, double, double);

struct Width {
  const char* name;
  CrossingCountFn crossings;
  std::size_t (*added)(const VertexLanes&, std::size_t, double, double, double, std::size_t*);
  ObjectCountFn objects;
  bool (*available)();
};

const Width kWidths[] = {
    {"narrow", zone_kernels::countCrossingsByDistanceNarrow,
     zone_kernels::countAddedByDistanceNarrow, zone_kernels::countObjectsByDistanceNarrow, always},
    {"wide", zone_kernels::countCrossingsByDistanceWide, zone_kernels::countAddedByDistanceWide,
     zone_kernels::countObjectsByDistanceWide, zone_kernels::wideAvailable},
    {"widest", zone_kernels::countCrossingsByDistanceWidest,
     zone_kernels::countAddedByDistanceWidest, zone_kernels::countObjectsByDistanceWidest,
     zone_kernels::widestAvailable},
};

// Each width is a test of its own, skipped (not passed) where the processor lacks its
// instructions.
class ZoneKernels : public ::testing::TestWithParam<Width> {
 protected:
  void SetUp() override {
    if (!GetParam().available()) {
      GTEST_SKIP() << "the " << GetParam().name << " kernels need instructions this processor lacks";
    }
  }
};
INSTANTIATE_TEST_SUITE_P(EveryWidth, ZoneKernels, ::testing::ValuesIn(kWidths),
                         [](const auto& info) { return std::string(info.param.name); });

// Several crossings against one set of objects in one call, as an addition makes them: each
// crossing's counts are the scalar decisions over every object but the one it skips, wherever
// that object stands (first, last, in the middle of a lane group, in the padding's group).
TEST_P(ZoneKernels, CountCrossingsMatchesTheScalarDecision) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0, 1);
  {
    const Width& width = GetParam();
    SCOPED_TRACE(width.name);
    for (int round = 0; round < 400; ++round) {
      const double qx = unit(rng), qy = unit(rng);
      const std::size_t count = 1 + round % 61;
      // The objects stand around the first crossing: ties with its circle through q.
      const double v0x = unit(rng), v0y = unit(rng);
      const ObjectSet s = objectsAround(v0x, v0y, qx, qy, rng, count);
      std::vector<double> vx, vy, dQ;
      std::vector<std::size_t> skip;
      for (std::size_t i = 0; i < 5; ++i) {
        const double x = i == 0 ? v0x : unit(rng), y = i == 0 ? v0y : unit(rng);
        vx.push_back(x);
        vy.push_back(y);
        dQ.push_back((x - qx) * (x - qx) + (y - qy) * (y - qy));
        const std::size_t at[5] = {0, count - 1, count / 2, (count / 8) * 8, (round * 7) % count};
        skip.push_back(at[i]);
      }
      std::vector<int> c(vx.size(), -1), through(vx.size(), -1), near(vx.size(), -1);
      const zone_kernels::CrossingLanes lanes{vx.data(), vy.data(),      dQ.data(),  skip.data(),
                                              vx.size(), c.data(),       through.data(),
                                              near.data()};
      width.crossings(s.xs.data(), s.ys.data(), s.xs.size(), lanes);
      for (std::size_t i = 0; i < vx.size(); ++i) {
        ASSERT_EQ((Counts{c[i], through[i], near[i]}),
                  scalarCount(s, vx[i], vy[i], dQ[i], skip[i]))
            << "round " << round << " crossing " << i;
      }
    }
  }
}

// One vertex against a run of objects from any start, as deferred counting takes them: the
// scalar decisions of each object's addition (by distance, within the vertex's reach), with the
// objects whose bisectors the SR counts as passing through it.
TEST_P(ZoneKernels, CountObjectsMatchesTheScalarDecision) {
  std::mt19937_64 rng(19);
  std::uniform_real_distribution<double> unit(0, 1);
  const Width& width = GetParam();
  for (int round = 0; round < 300; ++round) {
    const double qx = unit(rng), qy = unit(rng);
    const double vx = unit(rng), vy = unit(rng);
    const double dQ = (vx - qx) * (vx - qx) + (vy - qy) * (vy - qy);
    const std::size_t count = 1 + round % 37;
    const ObjectSet s = objectsAround(vx, vy, qx, qy, rng, count);
    std::vector<double> fromQ;
    for (std::size_t j = 0; j < s.xs.size(); ++j) {
      fromQ.push_back((s.xs[j] - qx) * (s.xs[j] - qx) + (s.ys[j] - qy) * (s.ys[j] - qy));
    }
    // A reach that leaves some objects out every other round.
    const double reach = round % 2 == 0 ? 4 * dQ * (1 + 1e-12) + 1e-9 : dQ;
    const double tie = rknn::strictlyCloserTolerance(dQ);
    const std::size_t from = round % 5 == 0 ? 0 : (round * 3) % count;
    const zone_kernels::VertexStance got =
        width.objects({s.xs.data(), s.ys.data(), fromQ.data()}, from, count, vx, vy, dQ, tie,
                      reach);
    Counts expected;
    for (std::size_t j = from; j < count; ++j) {
      const DistanceStance d = stanceByDistanceWith(s.xs[j], s.ys[j], vx, vy, dQ, tie);
      const bool within = !(fromQ[j] > reach);
      expected.c += within & d.closer;
      expected.through += within & d.through;
      const double dx = vx - s.xs[j], dy = vy - s.ys[j];
      expected.near += std::fabs(dQ - (dx * dx + dy * dy)) <= 1e-11;
    }
    ASSERT_EQ((Counts{got.closer, got.through, got.near}), expected) << "round " << round;
  }
}

// The skipped object counts neither as closer nor as passing through, and the padding not at all.
TEST_P(ZoneKernels, CountCrossingsLeavesTheSkippedObjectOut) {
  const double v[2] = {0.5, 0.5}, q[2] = {0.25, 0.5};
  const double dQ = 0.0625;
  // Eight closer objects (at v), then eight on the circle (q mirrored), then padding.
  std::vector<double> xs(24, 1e100), ys(24, 1e100);
  for (int i = 0; i < 8; ++i) xs[i] = ys[i] = 0.5;
  for (int i = 8; i < 16; ++i) {
    xs[i] = 2 * v[0] - q[0];
    ys[i] = q[1];
  }
  {
    const Width& width = GetParam();
    SCOPED_TRACE(width.name);
    const double vx[3] = {v[0], v[0], v[0]}, vy[3] = {v[1], v[1], v[1]}, d[3] = {dQ, dQ, dQ};
    const std::size_t skip[3] = {3, 12, 20};
    int c[3], through[3], near[3];
    width.crossings(xs.data(), ys.data(), 24, {vx, vy, d, skip, 3, c, through, near});
    EXPECT_EQ((Counts{c[0], through[0], near[0]}), (Counts{7, 8, 8}));
    EXPECT_EQ((Counts{c[1], through[1], near[1]}), (Counts{8, 7, 7}));
    EXPECT_EQ((Counts{c[2], through[2], near[2]}), (Counts{8, 8, 8}));
  }
}

TEST_P(ZoneKernels, CountAddedMatchesTheScalarDecision) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0, 1);
  {
    const Width& width = GetParam();
    SCOPED_TRACE(width.name);
    for (int round = 0; round < 300; ++round) {
      // Every third round a zone a few 1e-5 wide, where the tie tolerance is relative.
      const double scale = round % 3 == 0 ? 1e-5 : 1;
      const double qx = unit(rng), qy = unit(rng);
      const double ax = qx + scale * (unit(rng) - 0.5), ay = qy + scale * (unit(rng) - 0.5);
      const double fx = ax - qx, fy = ay - qy;
      const double addedFromQ = fx * fx + fy * fy;
      const std::size_t n = round % 67;
      std::vector<double> x(n), y(n), toQ(n), tie(n), reach(n);
      std::vector<int> counter(n), onBisectors(n);
      for (std::size_t i = 0; i < n; ++i) {
        x[i] = qx + scale * (unit(rng) - 0.5);
        y[i] = qy + scale * (unit(rng) - 0.5);
        if (i % 4 == 1) {  // the added object's bisector through a vertex, as q mirrored
          x[i] = (ax + qx) / 2;
          y[i] = (ay + qy) / 2;
        }
        const double dx = x[i] - qx, dy = y[i] - qy;
        toQ[i] = dx * dx + dy * dy;
        tie[i] = rknn::strictlyCloserTolerance(toQ[i]);
        // Reach on both sides of addedFromQ, and exactly at it.
        reach[i] = i % 3 == 0 ? addedFromQ : i % 3 == 1 ? 4 * toQ[i] : unit(rng) * 0.5 * scale * scale;
        counter[i] = static_cast<int>(i % 7) - 3;
        onBisectors[i] = static_cast<int>(i % 5);
      }
      std::vector<int> expectedCounter = counter, expectedOn = onBisectors;
      std::vector<std::size_t> expectedChanged;
      for (std::size_t i = 0; i < n; ++i) {
        if (addedFromQ > reach[i]) continue;
        const DistanceStance d = stanceByDistanceOnly(ax, ay, x[i], y[i], toQ[i]);
        expectedCounter[i] += d.closer;
        expectedOn[i] += d.through;
        if (d.closer || d.through) expectedChanged.push_back(i);
      }
      std::vector<std::size_t> changed(n + 8);
      const VertexLanes lanes{x.data(),     y.data(),       toQ.data(),         tie.data(),
                              reach.data(), counter.data(), onBisectors.data()};
      const std::size_t numChanged = width.added(lanes, n, ax, ay, addedFromQ, changed.data());
      changed.resize(numChanged);
      ASSERT_EQ(counter, expectedCounter) << "round " << round;
      ASSERT_EQ(onBisectors, expectedOn) << "round " << round;
      ASSERT_EQ(changed, expectedChanged) << "round " << round;
    }
  }
}

using CrossingsFn = std::size_t (*)(double, double, double, const zone_kernels::BisectorLanes&,
                                    std::size_t, double, double, double, std::size_t*);

struct CrossingWidth {
  const char* name;
  CrossingsFn crossings;
  bool (*available)();
};

const CrossingWidth kCrossingWidths[] = {
    {"narrow", zone_kernels::crossingsWithinNarrow, always},
    {"widest", zone_kernels::crossingsWithinWidest, zone_kernels::widestAvailable},
};

class ZoneCrossingKernels : public ::testing::TestWithParam<CrossingWidth> {
 protected:
  void SetUp() override {
    if (!GetParam().available()) {
      GTEST_SKIP() << "the " << GetParam().name << " kernels need instructions this processor lacks";
    }
  }
};
INSTANTIATE_TEST_SUITE_P(EveryWidth, ZoneCrossingKernels, ::testing::ValuesIn(kCrossingWidths),
                         [](const auto& info) { return std::string(info.param.name); });

// The line through (px, py) and (rx, ry), in the form the bisectors have.
CEquation lineThrough(double px, double py, double rx, double ry) {
  const CPoint p(px, py), r(rx, ry);
  return CEquation(&p, &r, true);
}

TEST_P(ZoneCrossingKernels, CrossingsMatchTheScalarIntersection) {
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> wide(-0.2, 1.2);
  // Points on the square's sides and corners, where crossings land exactly on 0 or 1.
  const double onSides[5] = {0, 1, 0.5, 0.25, 0.75};
  for (int round = 0; round < 300; ++round) {
    const CPoint q(0.1 + 0.8 * std::fabs(wide(rng)) / 1.2, 0.1 + 0.8 * std::fabs(wide(rng)) / 1.2);
    const CEquation e = round % 2 == 0
                            ? lineThrough(onSides[round % 5], 0, 1, onSides[(round / 2) % 5])
                            : lineThrough(wide(rng), wide(rng), wide(rng), wide(rng));
    const std::size_t n = 8 * (1 + round % 9);
    std::vector<CEquation> lines;
    for (std::size_t i = 0; i < n; ++i) {
      CEquation l = lineThrough(wide(rng), wide(rng), wide(rng), wide(rng));
      switch (i % 6) {
        case 0:  // parallel to the new line: no crossing
          l.coeff[0] = 2 * e.coeff[0];
          l.coeff[1] = 2 * e.coeff[1];
          break;
        case 1:  // through a side or corner point
          l = lineThrough(onSides[i % 5], onSides[(i / 5) % 5], wide(rng), wide(rng));
          break;
        case 2:  // the engine's padding: all zero
          l.coeff[0] = l.coeff[1] = l.coeff[2] = 0;
          break;
        default:
          break;
      }
      lines.push_back(l);
    }
    // maxRadius exactly at one crossing's squared distance (strictly nearer is asked, so it
    // fails), or beyond the whole square.
    double maxRadius = 10;
    if (round % 3 == 0) {
      const CPoint at = e.IntersectionPointValue(lines[3]);
      maxRadius = at.getDist(&q);
    }
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < n; ++i) {
      const double det = e.coeff[0] * lines[i].coeff[1] - lines[i].coeff[0] * e.coeff[1];
      if (det == 0) continue;
      CPoint at = e.IntersectionPointValue(lines[i]);
      if (withinDataSpace(&at) && at.getDist(&q) < maxRadius) expected.push_back(i);
    }
    std::vector<double> b0, b1, b2;
    for (const CEquation& l : lines) {
      b0.push_back(l.coeff[0]);
      b1.push_back(l.coeff[1]);
      b2.push_back(l.coeff[2]);
    }
    {
      const CrossingWidth& width = GetParam();
      SCOPED_TRACE(width.name);
      std::vector<double> ix(n), iy(n);
      std::vector<std::size_t> out(n);
      const zone_kernels::BisectorLanes lanes{b0.data(), b1.data(), b2.data(), ix.data(),
                                              iy.data()};
      out.resize(width.crossings(e.coeff[0], e.coeff[1], e.coeff[2], lanes, n, q.coord[0],
                                 q.coord[1], maxRadius, out.data()));
      ASSERT_EQ(out, expected) << "round " << round;
      for (std::size_t i : out) {
        const CPoint at = e.IntersectionPointValue(lines[i]);
        ASSERT_EQ(ix[i], at.coord[0]) << "round " << round << " line " << i;
        ASSERT_EQ(iy[i], at.coord[1]) << "round " << round << " line " << i;
      }
    }
  }
}

}  // namespace
