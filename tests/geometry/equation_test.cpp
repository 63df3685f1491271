// CEquation: the bisector's sides, the two forms of the two-point and angle lines, and the
// double- and single-precision intersections with their parallel sentinel.
#include "geometry/equation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "geometry/constants.h"

namespace {

double evaluate(const CEquation& e, const CPoint& r) {
  return e.getCoeff(0) * r.coord[0] + e.getCoeff(1) * r.coord[1];
}

TEST(CEquationBisector, CoefficientsOfASimpleBisector) {
  const CPoint p(1, 0), q(0, 0);
  const CEquation e(&p, &q);
  EXPECT_EQ(e.getCoeff(0), 1);
  EXPECT_EQ(e.getCoeff(1), 0);
  EXPECT_EQ(e.getCoeff(2), 0.5);
}

TEST(CEquationBisector, GreaterSideIsCloserToTheFirstPoint) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(0, 1);
  for (int trial = 0; trial < 2000; ++trial) {
    const CPoint p(u(gen), u(gen)), q(u(gen), u(gen)), r(u(gen), u(gen));
    const CEquation e(&p, &q);
    const double side = evaluate(e, r) - e.getCoeff(2);
    const double closerToP = r.getDist(&q) - r.getDist(&p);
    if (std::fabs(closerToP) < 1e-9) continue;  // too close to the bisector to judge
    EXPECT_EQ(side > 0, closerToP > 0) << trial;
  }
}

TEST(CEquationBisector, EquidistantPointLiesOnIt) {
  const CPoint p(0.25, 0.75), q(0.75, 0.25);
  const CEquation e(&p, &q);
  const CPoint mid(0.5, 0.5), other(0, 0);
  EXPECT_EQ(evaluate(e, mid), e.getCoeff(2));
  EXPECT_EQ(evaluate(e, other), e.getCoeff(2));
}

TEST(CEquationThroughTwoPoints, BothFormsShareAAndBWithOppositeC) {
  const CPoint p(0.2, 0.3), q(0.7, 0.9);
  const CEquation rhs(&p, &q, true), zero(&p, &q, false);
  EXPECT_EQ(rhs.getCoeff(0), zero.getCoeff(0));
  EXPECT_EQ(rhs.getCoeff(1), zero.getCoeff(1));
  EXPECT_EQ(rhs.getCoeff(2), -zero.getCoeff(2));
  EXPECT_NE(rhs.getCoeff(2), 0);
  // Right-hand form: a*x + b*y = c at both points.
  EXPECT_NEAR(evaluate(rhs, p), rhs.getCoeff(2), 1e-15);
  EXPECT_NEAR(evaluate(rhs, q), rhs.getCoeff(2), 1e-15);
}

TEST(CEquationAngle, TangentIsRoundedToSinglePrecision) {
  const CPoint p(0.5, 0.25);
  for (float angle : {30.0f, 45.0f, 100.0f, 333.3f}) {
    const double exact = std::tan(angle * rknn::kPi / 180);
    const double t = static_cast<float>(exact);
    const CEquation rhs(&p, angle, true), zero(&p, angle, false);
    EXPECT_EQ(rhs.getCoeff(0), -t) << angle;
    EXPECT_EQ(rhs.getCoeff(1), 1) << angle;
    EXPECT_EQ(rhs.getCoeff(2), p.coord[1] - t * p.coord[0]) << angle;
    EXPECT_EQ(zero.getCoeff(2), t * p.coord[0] - p.coord[1]) << angle;
    EXPECT_EQ(zero.getCoeff(0), rhs.getCoeff(0)) << angle;
  }
  // The float rounding is visible: 30 degrees has no exact single-precision tangent.
  const CEquation e(&p, 30.0f, true);
  EXPECT_NE(e.getCoeff(0), -std::tan(30 * rknn::kPi / 180));
}

TEST(CEquationIntersection, RightHandLinesInDoublePrecision) {
  // x + y = 2 and x - y = 0 meet at (1, 1).
  const CPoint a(0, 2), b(2, 0), c(0, 0), d(1, 1);
  const CEquation e1(&a, &b, true), e2(&c, &d, true);
  const std::unique_ptr<CPoint> x(e1.IntersectionPoint(&e2));
  EXPECT_DOUBLE_EQ(x->coord[0], 1);
  EXPECT_DOUBLE_EQ(x->coord[1], 1);
  const CPoint v = e1.IntersectionPointValue(e2);
  EXPECT_EQ(v.coord[0], x->coord[0]);
  EXPECT_EQ(v.coord[1], x->coord[1]);
}

TEST(CEquationIntersection, BisectorsMeetAtTheCircumcentre) {
  const CPoint p(0.1, 0.2), q(0.8, 0.3), r(0.4, 0.9);
  const CEquation pq(&p, &q), pr(&p, &r);
  const CPoint x = pq.IntersectionPointValue(pr);
  EXPECT_NEAR(x.getDist(&p), x.getDist(&q), 1e-14);
  EXPECT_NEAR(x.getDist(&p), x.getDist(&r), 1e-14);
}

TEST(CEquationIntersection, ZeroFormLinesInSinglePrecision) {
  // Lines through irrational-looking points: the crossing is exactly a single-precision value.
  const CPoint a(0.1, 0.7), b(0.9, 0.2), c(0.15, 0.05), d(0.85, 0.95);
  const CEquation e1(&a, &b, false), e2(&c, &d, false);
  const std::unique_ptr<CPoint> x(e1.getIntersection(&e2));
  EXPECT_EQ(static_cast<double>(static_cast<float>(x->coord[0])), x->coord[0]);
  EXPECT_EQ(static_cast<double>(static_cast<float>(x->coord[1])), x->coord[1]);
  // Same crossing as the right-hand forms up to single-precision error.
  const CEquation r1(&a, &b, true), r2(&c, &d, true);
  const CPoint exact = r1.IntersectionPointValue(r2);
  EXPECT_NEAR(x->coord[0], exact.coord[0], 1e-6);
  EXPECT_NEAR(x->coord[1], exact.coord[1], 1e-6);
  // The argument order does not matter.
  const CPoint swapped = e2.getIntersectionValue(e1);
  EXPECT_EQ(swapped.coord[0], x->coord[0]);
  EXPECT_EQ(swapped.coord[1], x->coord[1]);
}

TEST(CEquationIntersection, ParallelLinesGiveTheSentinel) {
  struct Case {
    const char* name;
    CEquation e1, e2;
    bool rightHand;  // intersect with IntersectionPoint, else getIntersection
  };
  const CPoint o(0, 0), diag(1, 1), up(0, 1), upDiag(1, 2);
  CEquation almost(&o, &diag, false);
  CEquation shifted(&up, &upDiag, false);
  // Differs from parallel by 1e-9 in b: parallel in single precision only.
  almost.coeff[1] *= 1 + 1e-9;
  const Case cases[] = {
      {"parallel right-hand lines", CEquation(&o, &diag, true), CEquation(&up, &upDiag, true), true},
      {"identical right-hand lines", CEquation(&o, &diag, true), CEquation(&o, &diag, true), true},
      {"parallel zero-form lines", CEquation(&o, &diag, false), shifted, false},
      {"parallel only after rounding", almost, shifted, false},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<CPoint> x(c.rightHand ? c.e1.IntersectionPoint(&c.e2)
                                                : c.e1.getIntersection(&c.e2));
    EXPECT_EQ(x->coord[0], -1) << c.name;
    EXPECT_EQ(x->coord[1], -1) << c.name;
  }
  // In double precision the nearly parallel lines do cross (far away).
  CEquation almostRhs = almost, shiftedRhs = shifted;
  almostRhs.coeff[2] = -almostRhs.coeff[2];
  shiftedRhs.coeff[2] = -shiftedRhs.coeff[2];
  const CPoint far = almostRhs.IntersectionPointValue(shiftedRhs);
  EXPECT_GT(std::fabs(far.coord[0]), 1e6);
}

}  // namespace
