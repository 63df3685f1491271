// CEquation: a straight line a*x + b*y (= c or + c = 0). The form is not stored: the constructor
// that built a line and the operation applied to it must agree on it.
//   right-hand form a*x + b*y = c: the bisector constructor and the flagged ones with `true`;
//                                  read by IntersectionPoint and the rectangle bisector tests.
//   zero form a*x + b*y + c = 0:   the flagged constructors with `false`; read by getIntersection.
#pragma once

#include "geometry/point.h"

class CEquation {
 public:
  double coeff[3];  // a, b, c

  // Perpendicular bisector of p and q in right-hand form: a*x + b*y > c is strictly closer to p,
  // a*x + b*y < c strictly closer to q.
  CEquation(const CPoint* p, const CPoint* q);
  // Line through p and q; right-hand form when rhs, zero form otherwise (same a, b, opposite c).
  CEquation(const CPoint* p, const CPoint* q, bool rhs);
  // Line through p with direction angle (degrees); the tangent is rounded to single precision.
  // There is no special case for vertical directions.
  CEquation(const CPoint* p, float angle, bool rhs);

  double getCoeff(int i) const { return coeff[i]; }

  // Intersection of two right-hand lines in double precision; (-1, -1) when parallel.
  // Allocated, the caller deletes it.
  CPoint* IntersectionPoint(const CEquation* e) const;
  CPoint IntersectionPointValue(const CEquation& e) const;
  // Intersection of two zero-form lines computed in single precision; (-1, -1) when parallel,
  // also when the lines become parallel only after rounding. Allocated, the caller deletes it.
  CPoint* getIntersection(const CEquation* e) const;
  CPoint getIntersectionValue(const CEquation& e) const;
};
