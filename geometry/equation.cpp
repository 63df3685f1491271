// CEquation: bisector and two-point/angle constructors, and the two line intersections.
#include "geometry/equation.h"

#include <cmath>

#include "geometry/constants.h"

CEquation::CEquation(const CPoint* p, const CPoint* q) {
  coeff[0] = p->coord[0] - q->coord[0];
  coeff[1] = p->coord[1] - q->coord[1];
  // Accumulated from 0, x first: the summation order fixes the rounding of c.
  double c = 0;
  for (int i = 0; i < 2; ++i) {
    c += (p->coord[i] - q->coord[i]) * ((p->coord[i] + q->coord[i]) * 0.5);
  }
  coeff[2] = c;
}

CEquation::CEquation(const CPoint* p, const CPoint* q, bool rhs) {
  coeff[0] = q->coord[1] - p->coord[1];
  coeff[1] = p->coord[0] - q->coord[0];
  const double c = coeff[0] * p->coord[0] + coeff[1] * p->coord[1];
  coeff[2] = rhs ? c : -c;
}

CEquation::CEquation(const CPoint* p, float angle, bool rhs) {
  // The tangent is deliberately kept in single precision; the crossing distances derived from
  // this line are compared in single precision too.
  const float t = static_cast<float>(std::tan(angle * rknn::kPi / 180));
  coeff[0] = -t;
  coeff[1] = 1;
  coeff[2] = rhs ? p->coord[1] - t * p->coord[0] : t * p->coord[0] - p->coord[1];
}

CPoint* CEquation::IntersectionPoint(const CEquation* e) const {
  return new CPoint(IntersectionPointValue(*e));
}

CPoint CEquation::IntersectionPointValue(const CEquation& e) const {
  const double a0 = coeff[0], a1 = coeff[1], a2 = coeff[2];
  const double b0 = e.coeff[0], b1 = e.coeff[1], b2 = e.coeff[2];
  const double det = a0 * b1 - b0 * a1;
  if (det == 0) return CPoint(rknn::kParallelSentinel, rknn::kParallelSentinel);
  return CPoint((b1 * a2 - a1 * b2) / det, (a0 * b2 - a2 * b0) / det);
}

CPoint* CEquation::getIntersection(const CEquation* e) const {
  return new CPoint(getIntersectionValue(*e));
}

CPoint CEquation::getIntersectionValue(const CEquation& e) const {
  // Entirely in single precision (coefficients, determinant and quotients): which crossing
  // counts as inside an edge depends on this rounding.
  const float A0 = static_cast<float>(coeff[0]);
  const float A1 = static_cast<float>(coeff[1]);
  const float A2 = static_cast<float>(coeff[2]);
  const float B0 = static_cast<float>(e.coeff[0]);
  const float B1 = static_cast<float>(e.coeff[1]);
  const float B2 = static_cast<float>(e.coeff[2]);
  const float det = A0 * B1 - A1 * B0;
  if (det == 0) return CPoint(rknn::kParallelSentinel, rknn::kParallelSentinel);
  const float x = (A1 * B2 - B1 * A2) / det;
  const float y = (A2 * B0 - A0 * B2) / det;
  return CPoint(x, y);
}
