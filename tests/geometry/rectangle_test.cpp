// CRectangle: the empty rectangle and the whole plane, set operations, overlap and the distance
// metrics that order every best-first search.
#include "geometry/rectangle.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

namespace {

class CRectangleTest : public ::testing::Test {
 protected:
  static CRectangle rect(double lx, double ly, double hx, double hy) {
    const double l[2] = {lx, ly}, h[2] = {hx, hy};
    return CRectangle(l, h);
  }
};

// Compares all four bounds exactly. The what label tells calls apart, because a failure is
// reported at the line in this helper. Since -0 equals +0 here, the sign of a zero needs a
// separate check.
void expectCorners(const CRectangle& r, double lx, double ly, double hx, double hy,
                   const char* what) {
  EXPECT_EQ(r.getLow(0), lx) << what;
  EXPECT_EQ(r.getLow(1), ly) << what;
  EXPECT_EQ(r.getHigh(0), hx) << what;
  EXPECT_EQ(r.getHigh(1), hy) << what;
}

// With low at DBL_MAX and high at -DBL_MAX, the first finite coordinate merged in wins both the
// minimum and the maximum, so growing a rectangle needs no special case for the first item.
TEST_F(CRectangleTest, EmptyRectangleIsInvertedExtremes) {
  const CRectangle empty;
  expectCorners(empty, DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, "default");
  CRectangle r = rect(0, 0, 1, 1);
  r.setEmpty();
  expectCorners(r, DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, "setEmpty");
}

// The empty rectangle is the neutral element of combine: min(DBL_MAX, 0.25) and max(-DBL_MAX,
// 0.25) both give 0.25, so one point yields a rectangle of zero size.
TEST_F(CRectangleTest, CombiningWithTheEmptyRectangle) {
  const CPoint p(0.25, 0.75);
  CRectangle grown;
  grown.combine(&p);
  expectCorners(grown, 0.25, 0.75, 0.25, 0.75, "empty + point");

  CRectangle stillEmpty;
  const CRectangle empty;
  stillEmpty.combine(&empty);
  expectCorners(stillEmpty, DBL_MAX, DBL_MAX, -DBL_MAX, -DBL_MAX, "empty + empty");

  const CRectangle unit = rect(0, 0, 1, 1);
  CRectangle fromEmpty;
  fromEmpty.combine(&unit);
  expectCorners(fromEmpty, 0, 0, 1, 1, "empty + rectangle");

  // The old contents must be overwritten, not merged: had (5, 5, 6, 6) taken part, the high corner
  // would be (6, 6) instead of (1, 1).
  CRectangle out = rect(5, 5, 6, 6);
  out.combine(&empty, &unit);
  expectCorners(out, 0, 0, 1, 1, "combine(empty, rectangle)");
}

// Neither operand contains the other, so the union takes bounds from both: low x and high y from
// a, low y and high x from b.
TEST_F(CRectangleTest, CombineForms) {
  const CRectangle a = rect(0, 0.5, 1, 1), b = rect(0.5, 0, 2, 0.75);
  CRectangle r = a;
  r.combine(&b);
  expectCorners(r, 0, 0, 2, 1, "combine(r)");

  const CPoint p(-1, 3);
  // Continues from the union (0, 0, 2, 1): the point (-1, 3) moves only low x and high y, and the
  // other two bounds stay.
  r.combine(&p);
  expectCorners(r, -1, 0, 2, 3, "combine(p)");

  CRectangle two;
  two.combine(&a, &b);
  expectCorners(two, 0, 0, 2, 1, "combine(a, b)");

  // The output may be one of the operands.
  CRectangle self = a;
  // Output and first operand are the same object here, so no bound may be overwritten before it
  // has been read.
  self.combine(&self, &b);
  expectCorners(self, 0, 0, 2, 1, "combine(this, b)");
}

TEST_F(CRectangleTest, CombineTieKeepsTheFirstOperand) {
  // -0 and +0 compare equal: the first operand's zero must stay.
  const CRectangle negZero = rect(-0.0, -0.0, -0.0, -0.0), posZero = rect(0.0, 0.0, 0.0, 0.0);
  CRectangle out;
  out.combine(&negZero, &posZero);
  // signbit is needed because an equality check cannot tell the two zeros apart.
  EXPECT_TRUE(std::signbit(out.getLow(0)));
  EXPECT_TRUE(std::signbit(out.getHigh(1)));
  // In the one-operand form the rectangle itself counts as the first operand, so its +0 survives.
  CRectangle one = posZero;
  one.combine(&negZero);
  EXPECT_FALSE(std::signbit(one.getLow(0)));
  EXPECT_FALSE(std::signbit(one.getHigh(1)));
}

TEST_F(CRectangleTest, ConstructionAndCopies) {
  const double p[2] = {0.3, 0.4};
  // A single coordinate array gives a rectangle whose low and high corners coincide.
  const CRectangle point(p);
  expectCorners(point, 0.3, 0.4, 0.3, 0.4, "degenerate");

  const CRectangle r = rect(0, 1, 2, 3);
  const CRectangle copy(&r);
  expectCorners(copy, 0, 1, 2, 3, "copy from pointer");
  CRectangle cloned;
  cloned.clone(&r);
  expectCorners(cloned, 0, 1, 2, 3, "clone");

  // getLow()/getHigh() expose the corners themselves.
  CRectangle w = r;
  w.getLow()[0] = -5;
  w.getHigh()[1] = 9;
  expectCorners(w, -5, 1, 2, 9, "written through getLow/getHigh");
}

TEST_F(CRectangleTest, AreaPerimeterAndCorners) {
  const CRectangle r = rect(0, 0, 2, 3);
  EXPECT_EQ(r.getArea(), 6);
  EXPECT_EQ(r.getPerimeter(), 10);

  const CRectangle tall = rect(0, 0, 1, 2);
  CPoint* corners[4];
  tall.getCorners(corners);
  // The corner order is part of the contract: x changes fastest, so bit 0 of the index picks low
  // or high x and bit 1 picks y. Index 2 is therefore (0, 2). The unequal sides make swapped axes
  // visible.
  const double expected[4][2] = {{0, 0}, {1, 0}, {0, 2}, {1, 2}};
  for (int i = 0; i < 4; ++i) {
    // getCorners fills the array with four separately owned points; each is freed at the end of
    // its own iteration.
    const std::unique_ptr<CPoint> owned(corners[i]);
    EXPECT_EQ(owned->coord[0], expected[i][0]) << i;
    EXPECT_EQ(owned->coord[1], expected[i][1]) << i;
    EXPECT_EQ(tall.getCornersValue()[i].coord[0], expected[i][0]) << i;
    EXPECT_EQ(tall.getCornersValue()[i].coord[1], expected[i][1]) << i;
  }
}

// Rectangles are closed, so touching ones intersect although their shared area is 0; a zero area
// therefore does not mean they are apart. In the overlap row the common part is x 1..2 and y
// 0.5..1.5, area 1. Both calls are made in both orders because the results must be symmetric.
TEST_F(CRectangleTest, OverlapAndIntersection) {
  struct Case {
    const char* name;
    CRectangle a, b;
    double area;
    bool intersects;
  };
  const Case cases[] = {
      {"share an edge", rect(0, 0, 1, 1), rect(1, 0, 2, 1), 0, true},
      {"share a corner", rect(0, 0, 1, 1), rect(1, 1, 2, 2), 0, true},
      {"overlap", rect(0, 0, 2, 2), rect(1, 0.5, 3, 1.5), 1, true},
      {"nested", rect(0, 0, 4, 4), rect(1, 1, 2, 3), 2, true},
      {"apart on x", rect(0, 0, 1, 1), rect(1.5, 0, 2, 1), 0, false},
      {"apart on y only", rect(0, 0, 1, 1), rect(0, 1.5, 1, 2), 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.getIntersectArea(&c.b), c.area) << c.name;
    EXPECT_EQ(c.b.getIntersectArea(&c.a), c.area) << c.name;
    EXPECT_EQ(c.a.isIntersected(&c.b), c.intersects) << c.name;
    EXPECT_EQ(c.b.isIntersected(&c.a), c.intersects) << c.name;
  }
}

// Borders belong to the rectangle and there is no tolerance: -1e-12 is already outside. The point
// overload of isIntersected must agree with contains.
TEST_F(CRectangleTest, ContainsIsClosed) {
  const CRectangle unit = rect(0, 0, 1, 1);
  struct Case { double x, y; bool inside; };
  const Case cases[] = {{0.5, 0.5, true}, {0, 0, true},   {1, 1, true},  {1, 0.3, true},
                        {1.0000001, 0.5, false}, {0.5, -1e-12, false}};
  for (const Case& c : cases) {
    const CPoint p(c.x, c.y);
    EXPECT_EQ(unit.contains(&p), c.inside) << c.x << ", " << c.y;
    EXPECT_EQ(unit.isIntersected(&p), c.inside) << c.x << ", " << c.y;
  }
}

// The minimum sums the squared gaps per axis, where an axis whose range covers the point adds 0;
// the maximum goes to the farthest corner. For (-1, -2) the gaps are 1 and 2, giving 5, and the
// farthest corner (1, 1) gives 4 + 9 = 13.
TEST_F(CRectangleTest, MinAndMaxDistAreSquared) {
  const CRectangle unit = rect(0, 0, 1, 1);
  struct Case { double x, y, minDist, maxDist; };
  const Case cases[] = {
      {0.5, 0.5, 0, 0.5},    // centre
      {0.3, 0.9, 0, 0.7 * 0.7 + 0.9 * 0.9},
      {1, 0.5, 0, 1 + 0.25}, // on the boundary
      {2, 0.5, 1, 4 + 0.25},
      {-1, -2, 1 + 4, 4 + 9},
      {3, 3, 8, 18},
  };
  for (const Case& c : cases) {
    const CPoint p(c.x, c.y);
    EXPECT_DOUBLE_EQ(unit.getMinDist(&p), c.minDist) << c.x << ", " << c.y;
    EXPECT_DOUBLE_EQ(unit.getMaxDist(&p), c.maxDist) << c.x << ", " << c.y;
  }
}

TEST_F(CRectangleTest, WholePlaneIsNeverFarAway) {
  CRectangle huge = rect(0, 0, 1, 1);
  huge.blowHuge();
  EXPECT_TRUE(std::isinf(huge.getLow(0)) && huge.getLow(0) < 0);
  EXPECT_TRUE(std::isinf(huge.getHigh(1)) && huge.getHigh(1) > 0);
  // The extreme points matter because squaring 1e308 overflows to infinity; the distance must
  // still be exactly 0.
  for (const CPoint& p : {CPoint(0.5, 0.5), CPoint(-1e300, 7), CPoint(1e308, -1e308)}) {
    EXPECT_EQ(huge.getMinDist(&p), 0);
    EXPECT_TRUE(huge.contains(&p));
  }
  const CRectangle unit = rect(0, 0, 1, 1);
  EXPECT_TRUE(huge.isIntersected(&unit));
}

// Each axis is clamped on its own: (5, -3) becomes (1, 0), and a point already inside or on the
// border comes back unchanged. The pointer result belongs to the caller.
TEST_F(CRectangleTest, ClosestPointClampsIntoTheRectangle) {
  const CRectangle unit = rect(0, 0, 1, 1);
  struct Case { double x, y, cx, cy; };
  const Case cases[] = {{5, -3, 1, 0}, {0.25, 0.5, 0.25, 0.5}, {-2, 0.5, 0, 0.5},
                        {0.5, 7, 0.5, 1}, {1, 1, 1, 1}};
  for (const Case& c : cases) {
    const CPoint p(c.x, c.y);
    const std::unique_ptr<CPoint> closest(unit.getClosestPoint(&p));
    EXPECT_EQ(closest->coord[0], c.cx) << c.x << ", " << c.y;
    EXPECT_EQ(closest->coord[1], c.cy) << c.x << ", " << c.y;
    const CPoint v = unit.getClosestPointValue(p);
    EXPECT_EQ(v.coord[0], c.cx);
    EXPECT_EQ(v.coord[1], c.cy);
  }
}

// The high corner keeps whatever it held before, here (8, 9), so after getCenter only the low
// corner of the output has a meaning.
TEST_F(CRectangleTest, CenterWritesOnlyTheLowCorner) {
  const CRectangle r = rect(0, 1, 2, 4);
  CRectangle out = rect(7, 7, 8, 9);
  r.getCenter(&out);
  expectCorners(out, 1, 2.5, 8, 9, "centre");
  EXPECT_EQ(r.getCenterValue().coord[0], 1);
  EXPECT_EQ(r.getCenterValue().coord[1], 2.5);
}

// getDist is squared and measures from low corner to low corner: (0, 0) to (3, 4) gives 25,
// whatever the sizes. To get the centre distance, getCenter must first store both centres as low
// corners; the high corners of ca and cb stay at their empty values and play no part.
TEST_F(CRectangleTest, DistBetweenLowCornersGivesCentreDistance) {
  const CRectangle a = rect(0, 0, 2, 2), b = rect(3, 4, 5, 8);
  EXPECT_EQ(a.getDist(&b), 9 + 16);
  CRectangle ca, cb;
  a.getCenter(&ca);
  b.getCenter(&cb);
  EXPECT_EQ(ca.getDist(&cb), 9 + 25);  // centres (1, 1) and (4, 6)
}

}  // namespace
