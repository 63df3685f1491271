// CRectangle's pruning and angular predicates: the single-precision bisector test, the
// double-precision trim, the angular range seen from a point (with its wrap across 0 degrees)
// and the distance to the first crossing of a line.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "geometry/constants.h"
#include "geometry/equation.h"
#include "geometry/rectangle.h"

namespace {

CRectangle rect(double lx, double ly, double hx, double hy) {
  const double l[2] = {lx, ly}, h[2] = {hx, hy};
  return CRectangle(l, h);
}

double side(const CEquation& e, double x, double y) {
  return e.getCoeff(0) * x + e.getCoeff(1) * y - e.getCoeff(2);
}

// Bisector of p = (0, 0) and q = (2, 0): points with x > 1 are strictly closer to q.
CEquation verticalBisector() {
  const CPoint p(0, 0), q(2, 0);
  return CEquation(&p, &q);
}

TEST(PrunedByBisector, WholeRectangleOnTheSecondPointsSide) {
  const CEquation e = verticalBisector();
  struct Case { const char* name; CRectangle r; bool pruned; };
  const Case cases[] = {
      {"beyond the bisector", rect(1.5, 0, 2, 1), true},
      {"touching with the maximising corner", rect(1, 0, 2, 1), false},
      {"cut by the bisector", rect(0.5, 0, 2, 1), false},
      {"on the first point's side", rect(0, 0, 0.5, 1), false},
      // Beyond by 1e-12 in double precision, but the corner rounds onto the bisector in
      // single precision: not pruned, although bisectorTrim prunes it.
      {"beyond by less than float resolution", rect(1 + 1e-12, 0, 2, 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.r.prunedByBisector(&e), c.pruned) << c.name;

  CRectangle out;
  EXPECT_TRUE(rect(1 + 1e-12, 0, 2, 1).bisectorTrim(&e, &out));
}

TEST(PrunedByBisector, RoundingStepsAndOrderOfTheCornerSum) {
  // Coefficients set directly, exactly one rounding step away from the other outcome; the two
  // tests disagree on purpose (single against double precision).
  struct Case {
    const char* name;
    double a, b, c;
    CRectangle r;
    bool pruned, trimPrunes;
  };
  const double half = std::ldexp(1.0, -24);  // half a float ulp at 1
  const Case cases[] = {
      // a*x rounds to 1 before b*y is added (1 + half rounds to 1 again): c - s2 = half > 0.
      // Rounding the sum once gives 1 + 2 half and no prune.
      {"a*x rounded on its own", 1 + half, half, 1 + half, rect(0, 0, 1, 1), true, false},
      // c - (b*y + a*x): the sum 1 - 2^-54 rounds to 1, so d = 0; subtracting the terms one by
      // one would leave 2^-54 > 0.
      {"whole sum subtracted from c", 1, -std::ldexp(1.0, -54), 1, rect(0, 1, 1, 2), false,
       false},
  };
  for (const Case& c : cases) {
    const CPoint origin(0, 0);
    CEquation e(&origin, &origin);
    e.coeff[0] = c.a;
    e.coeff[1] = c.b;
    e.coeff[2] = c.c;
    EXPECT_EQ(c.r.prunedByBisector(&e), c.pruned) << c.name;
    CRectangle out;
    EXPECT_EQ(c.r.bisectorTrim(&e, &out), c.trimPrunes) << c.name;
  }
}

TEST(PrunedByBisector, AgreesWithTheCornersAwayFromTheBisector) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(0, 1);
  int prunedCount = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const CPoint p(u(gen), u(gen)), q(u(gen), u(gen));
    const CEquation e(&p, &q);
    double x0 = u(gen), x1 = u(gen), y0 = u(gen), y1 = u(gen);
    const CRectangle r = rect(std::fmin(x0, x1), std::fmin(y0, y1), std::fmax(x0, x1),
                              std::fmax(y0, y1));
    double worst = -1e300;  // largest a*x + b*y - c over the corners
    for (const CPoint& corner : r.getCornersValue()) {
      worst = std::fmax(worst, side(e, corner.coord[0], corner.coord[1]));
    }
    if (std::fabs(worst) < 1e-5) continue;  // within single-precision reach of the bisector
    EXPECT_EQ(r.prunedByBisector(&e), worst < 0) << trial;
    prunedCount += worst < 0;
  }
  EXPECT_GT(prunedCount, 100);  // the sample exercises both outcomes
}

TEST(BisectorTrim, CasesOfTheCut) {
  struct Case {
    const char* name;
    CPoint p, q;  // bisector of p and q; the part closer to q is cut away
    CRectangle r;
    double lx, ly, hx, hy;
  };
  const Case cases[] = {
      {"not cut: unchanged copy", CPoint(0, 0), CPoint(2, 0), rect(0, 0, 0.5, 1), 0, 0, 0.5, 1},
      {"vertical bisector cuts x", CPoint(0, 0), CPoint(2, 0), rect(0, 0, 2, 1), 0, 0, 1, 1},
      {"cut from the low side", CPoint(2, 0), CPoint(0, 0), rect(0, 0, 2, 1), 1, 0, 2, 1},
      {"horizontal bisector (a = 0) trims only y", CPoint(0, 0), CPoint(0, 2),
       rect(0, 0, 3, 4), 0, 0, 3, 1},
      {"diagonal bisector trims both axes independently", CPoint(0, 0), CPoint(2, 2),
       rect(0, 0, 3, 3), 0, 0, 2, 2},
  };
  for (const Case& c : cases) {
    const CEquation e(&c.p, &c.q);
    CRectangle out = rect(-9, -9, -9, -9);
    EXPECT_FALSE(c.r.bisectorTrim(&e, &out)) << c.name;
    EXPECT_EQ(out.getLow(0), c.lx) << c.name;
    EXPECT_EQ(out.getLow(1), c.ly) << c.name;
    EXPECT_EQ(out.getHigh(0), c.hx) << c.name;
    EXPECT_EQ(out.getHigh(1), c.hy) << c.name;

    // Trimming in place gives the same rectangle.
    CRectangle inPlace = c.r;
    inPlace.bisectorTrim(&e, &inPlace);
    EXPECT_EQ(inPlace.getLow(0), c.lx) << c.name;
    EXPECT_EQ(inPlace.getHigh(0), c.hx) << c.name;
    EXPECT_EQ(inPlace.getHigh(1), c.hy) << c.name;
  }
}

TEST(BisectorTrim, PrunedRectangleLeavesOutUntouched) {
  const CEquation e = verticalBisector();
  CRectangle out = rect(-9, -8, -7, -6);
  EXPECT_TRUE(rect(1.5, 0, 2, 1).bisectorTrim(&e, &out));
  EXPECT_EQ(out.getLow(0), -9);
  EXPECT_EQ(out.getHigh(1), -6);
}

TEST(BisectorTrim, KeepsEveryPointOnTheFirstPointsSide) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(0, 1);
  for (int trial = 0; trial < 500; ++trial) {
    const CPoint p(u(gen), u(gen)), q(u(gen), u(gen));
    const CEquation e(&p, &q);
    double x0 = u(gen), x1 = u(gen), y0 = u(gen), y1 = u(gen);
    const CRectangle r = rect(std::fmin(x0, x1), std::fmin(y0, y1), std::fmax(x0, x1),
                              std::fmax(y0, y1));
    CRectangle out;
    if (r.bisectorTrim(&e, &out)) continue;
    EXPECT_GE(out.getLow(0), r.getLow(0));
    EXPECT_LE(out.getHigh(0), r.getHigh(0));
    EXPECT_GE(out.getLow(1), r.getLow(1));
    EXPECT_LE(out.getHigh(1), r.getHigh(1));
    for (int s = 0; s < 50; ++s) {
      const double x = r.getLow(0) + u(gen) * (r.getHigh(0) - r.getLow(0));
      const double y = r.getLow(1) + u(gen) * (r.getHigh(1) - r.getLow(1));
      if (side(e, x, y) < 1e-12) continue;  // q's side or too close to tell
      const CPoint sample(x, y);
      EXPECT_TRUE(out.contains(&sample)) << trial << " " << x << ", " << y;
    }
  }
}

TEST(GetMaxMinAngle, RangesSeenFromAPoint) {
  struct Case {
    const char* name;
    CRectangle r;
    CPoint q;
    double lo, hi;
    bool wrapped;
  };
  const Case cases[] = {
      {"straddles the positive x direction", rect(2, -1, 3, 1), CPoint(0, 0),
       std::atan2(1.0, 2.0) * 180 / std::numbers::pi, 360 - std::atan2(1.0, 2.0) * 180 / std::numbers::pi, true},
      {"plain", rect(1, 1, 2, 2), CPoint(0, 0), std::atan2(1.0, 2.0) * 180 / std::numbers::pi,
       std::atan2(2.0, 1.0) * 180 / std::numbers::pi, false},
      {"left of q", rect(-3, -1, -2, 1), CPoint(0, 0), 180 - std::atan2(1.0, 2.0) * 180 / std::numbers::pi,
       180 + std::atan2(1.0, 2.0) * 180 / std::numbers::pi, false},
      {"straight above, touching 90", rect(0, 1, 1, 2), CPoint(0, 0),
       std::atan2(1.0, 1.0) * 180 / std::numbers::pi, 90, false},
  };
  for (const Case& c : cases) {
    double lo = 0, hi = 0;
    c.r.getMaxMinAngle(&lo, &hi, &c.q);
    EXPECT_NEAR(lo, c.lo, 1e-4) << c.name;
    EXPECT_NEAR(hi, c.hi, 1e-4) << c.name;
    EXPECT_EQ(hi - lo > 180, c.wrapped) << c.name;
    // Corner angles are single-precision values.
    EXPECT_EQ(static_cast<double>(static_cast<float>(lo)), lo) << c.name;
    EXPECT_EQ(static_cast<double>(static_cast<float>(hi)), hi) << c.name;
  }
}

TEST(MinDistAtAngle, CrossingsAndMisses) {
  const CRectangle unit = rect(0, 0, 1, 1);
  struct Case {
    const char* name;
    CRectangle r;
    CPoint q;
    float angle;
    float expected;
  };
  const Case cases[] = {
      {"crosses the left edge at q", unit, CPoint(0, 0.5), 0.0f, 0.0f},
      {"the opposite direction is the same line", unit, CPoint(0, 0.5), 180.0f, 0.0f},
      {"nearest crossing ahead", rect(2, 0, 3, 1), CPoint(0, 0.5), 0.0f, 4.0f},
      {"nearest crossing behind q", rect(2, 0, 3, 1), CPoint(0, 0.5), 180.0f, 4.0f},
      {"through a corner", rect(1, 1, 2, 2), CPoint(0, 0), 45.0f, 2.0f},
      {"line misses", rect(0, 2, 1, 3), CPoint(0, 0.5), 0.0f, 50000.0f},
      {"near-vertical line misses", rect(2, 0, 3, 1), CPoint(0, 0.5), 90.0f, 50000.0f},
      {"crossing beyond the largest bound", rect(300, 0, 301, 1), CPoint(0, 0.5), 0.0f,
       50000.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(c.r.MinDistAtAngle(&c.q, c.angle), c.expected) << c.name;
  }
}

TEST(MinDistAtAngle, MatchesTheRayGeometryOnASample) {
  // Against the exact distance to the segment crossings, up to single-precision error.
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(0, 1);
  const CRectangle r = rect(0.4, 0.3, 0.7, 0.8);
  for (int trial = 0; trial < 500; ++trial) {
    const CPoint q(u(gen) * 0.3, u(gen));
    const float angle = static_cast<float>(u(gen) * 360);
    const double theta = angle * rknn::kPi / 180;
    const double dx = std::cos(theta), dy = std::sin(theta);
    // Nearest crossing within the rectangle grown by `margin` (50000 when there is none).
    auto nearestCrossing = [&](double margin) {
      double best = 50000;
      for (double s : {(r.getLow(0) - q.coord[0]) / dx, (r.getHigh(0) - q.coord[0]) / dx,
                       (r.getLow(1) - q.coord[1]) / dy, (r.getHigh(1) - q.coord[1]) / dy}) {
        const double x = q.coord[0] + s * dx, y = q.coord[1] + s * dy;
        if (x < r.getLow(0) - margin || x > r.getHigh(0) + margin ||
            y < r.getLow(1) - margin || y > r.getHigh(1) + margin) {
          continue;
        }
        best = std::fmin(best, s * s);
      }
      return best;
    };
    const double best = nearestCrossing(1e-9);
    const float got = r.MinDistAtAngle(&q, angle);
    if (nearestCrossing(1e-5) == 50000) {
      EXPECT_EQ(got, 50000.0f) << trial;  // a clear miss
    } else if (best != 50000) {
      EXPECT_NEAR(got, best, 1e-4 * (1 + best)) << trial << " angle " << angle;
    }
  }
}

}  // namespace
