// The zone engine's counting kernels: both widths give, lane for lane, the counts of the scalar
// decision, on random points and on the ties that hard data is full of (objects exactly on a
// vertex's circle through q, a rounding step inside or outside it, at the tolerance's edge).
#include "algorithms/infzone/zone_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "algorithms/infzone/zone_stance.h"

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
};

Counts scalarCount(const ObjectSet& s, double vx, double vy, double dQ) {
  Counts r;
  for (std::size_t j = 0; j < s.count; ++j) {
    const DistanceStance d = stanceByDistanceOnly(s.xs[j], s.ys[j], vx, vy, dQ);
    r.c += d.closer;
    r.through += d.through;
  }
  return r;
}

using CountFn = void (*)(const double*, const double*, std::size_t, std::size_t, double, double,
                         double, int, int&, int&);

struct Width {
  const char* name;
  CountFn count;
  std::size_t (*added)(const VertexLanes&, std::size_t, double, double, double, std::size_t*);
  bool wide;
};

const Width kWidths[] = {
    {"narrow", zone_kernels::countByDistanceNarrow, zone_kernels::countAddedByDistanceNarrow,
     false},
    {"wide", zone_kernels::countByDistanceWide, zone_kernels::countAddedByDistanceWide, true},
};

TEST(ZoneKernels, CountByDistanceMatchesTheScalarDecisionInBothWidths) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0, 1);
  for (const Width& width : kWidths) {
    if (width.wide && !zone_kernels::wideAvailable()) continue;
    SCOPED_TRACE(width.name);
    for (int round = 0; round < 400; ++round) {
      const double vx = unit(rng), vy = unit(rng);
      const double qx = unit(rng), qy = unit(rng);
      const double dx = vx - qx, dy = vy - qy;
      const double dQ = dx * dx + dy * dy;
      const std::size_t count = 1 + round % 61;
      const ObjectSet s = objectsAround(vx, vy, qx, qy, rng, count);
      const Counts expected = scalarCount(s, vx, vy, dQ);
      for (int k : {1, 3, 10, 1000}) {
        int c = 0, through = 2;
        width.count(s.xs.data(), s.ys.data(), 0, s.xs.size(), vx, vy, dQ, k, c, through);
        if (expected.c < k) {
          ASSERT_EQ(c, expected.c) << "round " << round << " k " << k;
          ASSERT_EQ(through, expected.through + 2) << "round " << round << " k " << k;
        } else {
          ASSERT_GE(c, k) << "round " << round << " k " << k;  // dropped either way
        }
      }
    }
  }
}

TEST(ZoneKernels, CountByDistanceCountsFromAnOffset) {
  const double v[2] = {0.5, 0.5}, q[2] = {0.25, 0.5};
  const double dQ = 0.0625;
  // Eight closer objects (at v), then eight on the circle (q mirrored), from slot 8 on.
  std::vector<double> xs(24, 1e100), ys(24, 1e100);
  for (int i = 0; i < 8; ++i) xs[i] = ys[i] = 0.5;
  for (int i = 8; i < 16; ++i) {
    xs[i] = 2 * v[0] - q[0];
    ys[i] = q[1];
  }
  for (const Width& width : kWidths) {
    if (width.wide && !zone_kernels::wideAvailable()) continue;
    SCOPED_TRACE(width.name);
    int c = 0, through = 0;
    width.count(xs.data(), ys.data(), 8, 24, v[0], v[1], dQ, 100, c, through);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(through, 8);
    c = through = 0;
    width.count(xs.data(), ys.data(), 0, 24, v[0], v[1], dQ, 100, c, through);
    EXPECT_EQ(c, 8);
    EXPECT_EQ(through, 8);
  }
}

TEST(ZoneKernels, CountAddedMatchesTheScalarDecisionInBothWidths) {
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0, 1);
  for (const Width& width : kWidths) {
    if (width.wide && !zone_kernels::wideAvailable()) continue;
    SCOPED_TRACE(width.name);
    for (int round = 0; round < 300; ++round) {
      const double qx = unit(rng), qy = unit(rng);
      const double ax = unit(rng), ay = unit(rng);
      const double fx = ax - qx, fy = ay - qy;
      const double addedFromQ = fx * fx + fy * fy;
      const std::size_t n = round % 67;
      std::vector<double> x(n), y(n), toQ(n), reach(n);
      std::vector<int> counter(n), onBisectors(n);
      for (std::size_t i = 0; i < n; ++i) {
        x[i] = unit(rng);
        y[i] = unit(rng);
        if (i % 4 == 1) {  // the added object's bisector through a vertex, as q mirrored
          x[i] = (ax + qx) / 2;
          y[i] = (ay + qy) / 2;
        }
        const double dx = x[i] - qx, dy = y[i] - qy;
        toQ[i] = dx * dx + dy * dy;
        // Reach on both sides of addedFromQ, and exactly at it.
        reach[i] = i % 3 == 0 ? addedFromQ : i % 3 == 1 ? 4 * toQ[i] : unit(rng) * 0.5;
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
      std::vector<std::size_t> changed(n + 4);
      const VertexLanes lanes{x.data(),       y.data(),       toQ.data(),
                              reach.data(),   counter.data(), onBisectors.data()};
      const std::size_t numChanged = width.added(lanes, n, ax, ay, addedFromQ, changed.data());
      changed.resize(numChanged);
      ASSERT_EQ(counter, expectedCounter) << "round " << round;
      ASSERT_EQ(onBisectors, expectedOn) << "round " << round;
      ASSERT_EQ(changed, expectedChanged) << "round " << round;
    }
  }
}

}  // namespace
