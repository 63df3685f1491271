// Counting a new bisector's crossings along it must give the kernel's counts exactly, crossing
// for crossing, on the data where the runs along the line are least sure: lattices (many
// bisectors through one crossing), points on circles around q (equal distances), pairs a hair
// apart (bisectors nearly on top of each other), points almost on q, and the reflections of q
// that clip the zone. Where it cannot be sure it must hand the crossing to the kernel, and on
// scattered points it must be sure almost everywhere (or it saves nothing).
#include "algorithms/infzone/crossing_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "algorithms/infzone/zone_kernels.h"

namespace {

using zone_kernels::CrossingLanes;
using zone_kernels::CrossingSweep;

// The objects of one query at q, as the engine's arrays hold them: locations, bisectors with q
// (a0 x + a1 y = a2), padded to a multiple of eight with far-away objects whose bisectors cross
// nothing.
struct Objects {
  double qx, qy;
  std::vector<double> xs, ys, a0, a1, a2;
  std::size_t count = 0;

  void add(double x, double y) {
    xs.push_back(x);
    ys.push_back(y);
    a0.push_back(2 * (x - qx));
    a1.push_back(2 * (y - qy));
    a2.push_back(x * x + y * y - qx * qx - qy * qy);
    ++count;
  }
  void pad() {
    while (xs.size() % 8 != 0) {
      xs.push_back(1e100);
      ys.push_back(1e100);
      a0.push_back(0);
      a1.push_back(0);
      a2.push_back(0);
    }
  }
};

// Each object's bisector in turn as the new one, against the objects before it (as an addition
// meets them): the kernel's counts and the sweep's must agree at every crossing. Returns how
// many crossings there were and how many the sweep handed to the kernel.
struct Tally {
  std::size_t crossings = 0;
  std::size_t byKernel = 0;
};

Tally compareOnEveryAddition(const Objects& all, std::size_t firstNew) {
  Tally tally;
  CrossingSweep sweep;
  for (std::size_t newest = firstNew; newest < all.count; ++newest) {
    Objects before{all.qx, all.qy, {}, {}, {}, {}, {}, 0};
    for (std::size_t j = 0; j < newest; ++j) before.add(all.xs[j], all.ys[j]);
    before.pad();
    const std::size_t padded = before.xs.size();
    std::vector<double> ix(padded), iy(padded);
    std::vector<std::size_t> skip(padded);
    const zone_kernels::BisectorLanes lanes{before.a0.data(), before.a1.data(), before.a2.data(),
                                            ix.data(), iy.data()};
    const std::size_t m =
        zone_kernels::crossingsWithinNarrow(all.a0[newest], all.a1[newest], all.a2[newest], lanes,
                                            padded, all.qx, all.qy, 10, skip.data());
    std::vector<double> vx(m), vy(m), dQ(m);
    for (std::size_t i = 0; i < m; ++i) {
      vx[i] = ix[skip[i]];
      vy[i] = iy[skip[i]];
      dQ[i] = (vx[i] - all.qx) * (vx[i] - all.qx) + (vy[i] - all.qy) * (vy[i] - all.qy);
    }
    std::vector<int> c(m, -1), through(m, -1), near(m, -1);
    std::vector<int> c2(m, -1), through2(m, -1), near2(m, -1);
    const CrossingLanes byKernel{vx.data(), vy.data(), dQ.data(),      skip.data(),
                                 m,         c.data(),  through.data(), near.data()};
    const CrossingLanes bySweep{vx.data(), vy.data(), dQ.data(),       skip.data(),
                                m,         c2.data(), through2.data(), near2.data()};
    zone_kernels::countCrossingsByDistanceNarrow(before.xs.data(), before.ys.data(), padded,
                                                 byKernel);
    tally.byKernel += sweep.count(all.a0[newest], all.a1[newest], all.qx, all.qy, before.xs.data(),
                                  before.ys.data(), before.count, padded, bySweep, true);
    tally.crossings += m;
    for (std::size_t i = 0; i < m; ++i) {
      SCOPED_TRACE(testing::Message() << "object " << newest << ", crossing " << i << " at ("
                                      << vx[i] << ", " << vy[i] << ")");
      EXPECT_EQ(c2[i], c[i]);
      EXPECT_EQ(through2[i], through[i]);
      EXPECT_EQ(near2[i], near[i]);
    }
  }
  return tally;
}

// The reflections of q across the square's sides come first, as in every zone.
Objects startAt(double qx, double qy) {
  Objects o{qx, qy, {}, {}, {}, {}, {}, 0};
  o.add(-qx, qy);
  o.add(qx, 2 - qy);
  o.add(2 - qx, qy);
  o.add(qx, -qy);
  return o;
}

TEST(CrossingSweep, GivesTheKernelsCountsAtEveryCrossing) {
  enum class Kind { kUniform, kLattice, kCircles, kTightPairs, kAlmostOnQ, kNearlyParallel };
  struct Case {
    const char* what;
    Kind kind;
    double qx, qy;
  };
  const Case cases[] = {{"uniform", Kind::kUniform, 0.4, 0.55},
                        {"lattice of sixteenths", Kind::kLattice, 0.4375, 0.5625},
                        {"circles around q", Kind::kCircles, 0.4, 0.55},
                        {"pairs 1e-9 apart", Kind::kTightPairs, 0.4, 0.55},
                        {"points within 1e-9 of q", Kind::kAlmostOnQ, 0.4, 0.55},
                        {"pairs 1e-13 apart", Kind::kNearlyParallel, 0.3, 0.7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937 random(41);
    std::uniform_real_distribution<double> unit(0, 1);
    std::uniform_int_distribution<int> sixteenth(0, 16);
    Objects o = startAt(c.qx, c.qy);
    for (int i = 0; o.count < 124; ++i) {
      const double x = unit(random), y = unit(random);
      switch (c.kind) {
        case Kind::kUniform:
          o.add(x, y);
          break;
        case Kind::kLattice: {
          const double lx = sixteenth(random) / 16.0, ly = sixteenth(random) / 16.0;
          if (lx != c.qx || ly != c.qy) o.add(lx, ly);
          break;
        }
        case Kind::kCircles: {
          const double r = 0.05 * (1 + i / 12), a = 0.5236 * (i % 12);
          o.add(c.qx + r * std::cos(a), c.qy + r * std::sin(a));
          break;
        }
        case Kind::kTightPairs:
          o.add(x, y);
          o.add(x + 1e-9 * unit(random), y + 1e-9 * unit(random));
          break;
        case Kind::kAlmostOnQ:
          o.add(i % 3 == 0 ? c.qx + 1e-9 * (x - 0.5) : x, i % 3 == 0 ? c.qy + 1e-9 * (y - 0.5) : y);
          break;
        case Kind::kNearlyParallel:
          o.add(x, y);
          o.add(x + 1e-13, y);
          break;
      }
    }
    const Tally tally = compareOnEveryAddition(o, 4);
    EXPECT_GT(tally.crossings, 1000u);
    if (c.kind == Kind::kUniform) {
      EXPECT_LT(tally.byKernel * 100, tally.crossings) << "the sweep should be sure nearly always";
    }
    if (c.kind == Kind::kLattice || c.kind == Kind::kNearlyParallel) {
      EXPECT_GT(tally.byKernel, 0u) << "crossings the runs cannot be sure of";
    }
  }
}

TEST(CrossingSweep, ObjectsBeyondTheReachOfItsMarginsLeaveEverythingToTheKernel) {
  // An object outside [-2, 2] makes distances the margins were not made for.
  Objects o = startAt(0.5, 0.5);
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < 40; ++i) o.add(unit(random), unit(random));
  o.add(3.5, 0.5);
  for (int i = 0; i < 40; ++i) o.add(unit(random), unit(random));
  const Tally tally = compareOnEveryAddition(o, 46);
  EXPECT_EQ(tally.byKernel, tally.crossings);
}

}  // namespace
