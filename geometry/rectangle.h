// CRectangle: an axis-parallel rectangle given by its low and high corners. Tree entry MBRs,
// search windows and the regions the pruning tests examine. Distances are squared.
// Nothing enforces low <= high: the empty rectangle is inverted so that combining it with
// anything yields that thing.
// A plain value of four doubles (no virtual destructor, nothing derives from it): every tree entry
// holds one inside itself, so a million-point tree does not pay a pointer and a vtable per point.
#pragma once

#include <array>
#include <cfloat>

#include "geometry/equation.h"
#include "geometry/point.h"

class CRectangle {
 public:
  // The limits an empty rectangle is made of: its low corner at the largest coordinates, its high
  // corner at the smallest, so that any union with it is the other rectangle.
  static constexpr double m_minCoord[2] = {-DBL_MAX, -DBL_MAX};
  static constexpr double m_maxCoord[2] = {DBL_MAX, DBL_MAX};

  double m_low[2];   // smallest x, smallest y
  double m_high[2];  // largest x, largest y

  // The empty rectangle.
  CRectangle() { setEmpty(); }
  // The degenerate rectangle at p (a point entry).
  explicit CRectangle(const double* p) : m_low{p[0], p[1]}, m_high{p[0], p[1]} {}
  CRectangle(const double* l, const double* h) : m_low{l[0], l[1]}, m_high{h[0], h[1]} {}
  explicit CRectangle(const CRectangle* r)
      : m_low{r->m_low[0], r->m_low[1]}, m_high{r->m_high[0], r->m_high[1]} {}
  CRectangle(const CRectangle&) = default;
  CRectangle& operator=(const CRectangle&) = default;

  double* getLow() { return m_low; }
  double* getHigh() { return m_high; }
  const double* getLow() const { return m_low; }
  const double* getHigh() const { return m_high; }
  double getLow(long i) const { return m_low[i]; }
  double getHigh(long i) const { return m_high[i]; }

  void clone(const CRectangle* r);
  void setEmpty();
  // The whole plane: infinite corners, so no distance test prunes it.
  void blowHuge();

  // Union MBRs. On ties (including -0 against +0) the first operand's value stays.
  void combine(const CRectangle* r);
  void combine(const CPoint* p);
  void combine(const CRectangle* a, const CRectangle* b);

  double getArea() const;
  double getPerimeter() const;
  // Overlap area; rectangles that only touch have overlap 0.
  double getIntersectArea(const CRectangle* r) const;
  // Writes the centre into out's m_low only; out's m_high is left as it was.
  void getCenter(CRectangle* out) const;
  CPoint getCenterValue() const;
  // Squared distance between the two low corners (between centres when used on getCenter output).
  double getDist(const CRectangle* r) const;
  // MINDIST^2 from p; 0 inside or on the boundary.
  // Inline: the best-first walks take it for every entry they queue, millions of calls per run.
  double getMinDist(const CPoint* p) const {
    double sum = 0;
    for (int i = 0; i < 2; ++i) {
      const double toHigh = m_high[i] - p->coord[i];
      const double toLow = p->coord[i] - m_low[i];
      const double m = toHigh < toLow ? toHigh : toLow;
      if (m < 0) sum += m * m;
    }
    return sum;
  }
  // MAXDIST^2 from p.
  double getMaxDist(const CPoint* p) const;
  // p clamped into the rectangle; allocated, the caller deletes it.
  CPoint* getClosestPoint(const CPoint* p) const;
  CPoint getClosestPointValue(const CPoint& p) const;
  // out[i] = new corner i: bit d of i selects m_high[d] on axis d, so the order is
  // (low, low), (high, low), (low, high), (high, high). The caller deletes the four points.
  void getCorners(CPoint** out) const;
  std::array<CPoint, 4> getCornersValue() const;
  // Closed tests: the boundary belongs to the rectangle; touching rectangles intersect.
  bool contains(const CPoint* p) const;
  bool isIntersected(const CPoint* p) const;
  bool isIntersected(const CRectangle* r) const;

  // Pruning and angular predicates. Bisectors are in right-hand form a*x + b*y = c; the side
  // a*x + b*y < c is the side of the bisector's second point.

  // True when the whole rectangle, boundary included, lies strictly on the a*x + b*y < c side,
  // evaluated in single precision at the corner maximising a*x + b*y.
  bool prunedByBisector(const CEquation* e) const;
  // The same test in double precision; when it does not prune, writes into out the part of this
  // rectangle that may hold points with a*x + b*y >= c (each axis trimmed independently) and
  // returns false. out may be this rectangle.
  bool bisectorTrim(const CEquation* e, CRectangle* out) const;
  // Range of directions (degrees) under which the rectangle is seen from q, which must lie
  // outside it. When *hi - *lo > 180 the range wraps: it is [*hi, 360] together with [0, *lo].
  void getMaxMinAngle(double* lo, double* hi, const CPoint* q) const;
  // Squared distance from q to the nearest crossing of the whole line through q with direction
  // angle and the rectangle's boundary, in single precision; 50000 when it misses.
  float MinDistAtAngle(const CPoint* q, float angle) const;
  // MINDIST^2 from q of the part of the rectangle seen from q between the directions `from` and
  // `to` (degrees, from < to), where `nearest` is the direction from q of the rectangle's point
  // nearest to q. When that direction lies in the range (to - nearest == 360 counts: the range
  // ending at 360 holds the direction 0), it is the plain MINDIST; otherwise the nearest point of
  // the part lies on one of the two boundary rays, measured in single precision.
  double MinDistWithinAngles(const CPoint* q, double from, double to, double nearest) const;
};
