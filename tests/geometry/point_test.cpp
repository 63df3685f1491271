// CPoint: angles, squared distances, equality tolerance, the strict bisector side test.
#include "geometry/point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "geometry/constants.h"

namespace {

// One direction to test: the target sits at offset (dx, dy) from the viewing point, and expected
// is in degrees. A non-zero tolerance selects the approximate comparison.
struct AngleCase {
  const char* name;
  double dx, dy;
  double expected;
  double tolerance;  // 0: exact
};

// The last row's true angle is about 5.7e-16 degrees short of 360. Doubles near 360 are about
// 5.7e-14 apart, so the nearest one is 360 itself, and the upper end of the range can be reached.
TEST(CPointAngle, DirectionsAroundTheCircle) {
  // Right angles are off by the rounding of the pi literal against atan2's pi, hence the
  // small tolerance; the two ends of the range are exact.
  const AngleCase cases[] = {
      {"onto itself", 0, 0, 0, 0},
      {"right", 1, 0, 0, 0},
      {"above", 0, 1, 90, 1e-9},
      {"left", -1, 0, 180, 1e-9},
      {"below", 0, -1, 270, 1e-9},
      {"just below the x axis, rounds to 360", 1, -1e-17, 360, 0},
  };
  // At the origin, so that the tiny offset survives the subtraction.
  const CPoint origin(0, 0);
  for (const AngleCase& c : cases) {
    const CPoint p(origin.coord[0] + c.dx, origin.coord[1] + c.dy);
    const double angle = origin.getAngle(&p);
    if (c.tolerance == 0) {
      EXPECT_EQ(angle, c.expected) << c.name;
    } else {
      EXPECT_NEAR(angle, c.expected, c.tolerance) << c.name;
    }
  }
}

// A zero offset has no direction, so the result is fixed by convention at 0, here at a point other
// than the origin.
TEST(CPointAngle, OntoItselfIsZeroAnywhere) {
  const CPoint p(0.3, 0.7);
  EXPECT_EQ(p.getAngle(&p), 0);
}

// An offset of 1e-6 radians is about 5.7e-5 degrees, which puts the angle near 359.99994, between
// the two bounds.
TEST(CPointAngle, SlightlyBelowTheAxisStaysUnder360) {
  const CPoint origin(0, 0);
  const CPoint p(1, -1e-6);
  const double angle = origin.getAngle(&p);
  EXPECT_LT(angle, 360);
  EXPECT_GT(angle, 359.9999);
}

// Round trip: a point built from an angle and a distance must give both back. The five angles
// touch all four quadrants, and the distance comes back squared, 0.125 * 0.125 = 0.015625.
TEST(CPointAngle, FromMatchesTheDirectionOfThePolarConstructor) {
  const CPoint p(0.25, 0.5);
  for (double deg : {10.0, 75.0, 135.0, 200.0, 315.0}) {
    const CPoint q(&p, deg, 0.125);
    EXPECT_NEAR(p.getAngle(&q), deg, 1e-9) << deg;
    EXPECT_NEAR(p.getDist(&q), 0.125 * 0.125, 1e-15) << deg;
  }
}

TEST(CPoint, PolarConstructorAt90DegreesLiesStraightAbove) {
  const CPoint p(0.5, 0.25);
  const CPoint q(&p, 90, 2);
  // The cosine of 90 degrees converted to radians is not exactly zero in floating point, so x gets
  // some slack while y is held to a few rounding steps.
  EXPECT_NEAR(q.coord[0], 0.5, 1e-11);
  EXPECT_DOUBLE_EQ(q.coord[1], 2.25);
}

TEST(CPoint, DistanceIsSquared) {
  const CPoint a(1, 2), b(4, 6);
  EXPECT_EQ(a.getDist(&b), 25);
  EXPECT_EQ(b.getDist(&a), 25);
}

TEST(CPoint, CenterIsTheMidpointAndOwnedByTheCaller) {
  const CPoint a(0, 1), b(2, 4);
  // getCenter hands over a heap object that the unique_ptr frees; getCenterValue must give the
  // same midpoint without an allocation.
  const std::unique_ptr<CPoint> c(a.getCenter(&b));
  EXPECT_EQ(c->coord[0], 1);
  EXPECT_EQ(c->coord[1], 2.5);
  const CPoint v = a.getCenterValue(b);
  EXPECT_EQ(v.coord[0], c->coord[0]);
  EXPECT_EQ(v.coord[1], c->coord[1]);
}

// The tolerance applies to each axis separately: (9.9e-8, -9.9e-8) is about 1.4e-7 away in a
// straight line and still counts as the same point.
TEST(CPoint, IsSameUsesAStrictTolerance) {
  struct Case { double dx, dy; bool same; };
  const Case cases[] = {
      {0, 0, true},
      {9.9e-8, -9.9e-8, true},
      {1e-7, 0, false},  // exactly the tolerance on one axis
      {0, -1e-7, false},
      {2e-7, 0, false},
  };
  const CPoint origin(0, 0);
  for (const Case& c : cases) {
    const CPoint p(c.dx, c.dy);
    EXPECT_EQ(origin.isSame(&p), c.same) << c.dx << ", " << c.dy;
    EXPECT_EQ(p.isSame(&origin), c.same) << c.dx << ", " << c.dy;
  }
}

TEST(CPoint, PliesInSpaceIsStrictlyOnTheSecondPointsSide) {
  struct Case { const char* name; CPoint a, b; bool expected; };
  const Case cases[] = {
      {"closer to b", CPoint(1, 0), CPoint(0.5, 0), true},
      {"closer to a", CPoint(0.5, 0), CPoint(1, 0), false},
      {"equidistant", CPoint(1, 0), CPoint(0, -1), false},
      // Squared distances 1 and about 1 - 4.4e-16: closer to b, but by less than 1e-15.
      {"difference below the tolerance", CPoint(1, 0), CPoint(1 - 0x1p-52, 0), false},
      {"difference above the tolerance", CPoint(1, 0), CPoint(1 - 0x1p-50, 0), true},
      // Below 1e-4 the tolerance is a relative 1e-11: 9e-16 against 0 is far apart, and
      // distances near 1e-20 are told apart by 2e-30 but not by 2e-33.
      {"tiny distances far apart", CPoint(3e-8, 0), CPoint(0, 0), true},
      {"tiny distances apart", CPoint(1e-10, 0), CPoint(1e-10 * (1 - 1e-10), 0), true},
      {"tiny distances within the tolerance", CPoint(1e-10, 0), CPoint(1e-10 * (1 - 1e-13), 0),
       false},
  };
  const CPoint self(0, 0);
  for (const Case& c : cases) EXPECT_EQ(self.pliesInSpace(&c.a, &c.b), c.expected) << c.name;
}

TEST(CPoint, IsACopyableValue) {
  CPoint a(1.5, -2.5);
  CPoint b = a;
  // Changing the copy must leave the source alone, so the two points cannot share coordinate
  // storage.
  b.coord[0] = 7;
  EXPECT_EQ(a.coord[0], 1.5);
  EXPECT_EQ(b.coord[1], -2.5);
  const double v[2] = {3, 4};
  const CPoint c(v);
  EXPECT_EQ(c.coord[0], 3);
  EXPECT_EQ(c.coord[1], 4);
  EXPECT_EQ(CPoint().coord[0], 0);
  EXPECT_EQ(CPoint().coord[1], 0);
}

}  // namespace
