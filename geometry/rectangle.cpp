// CRectangle: construction, set operations and distance metrics.
#include "geometry/rectangle.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// On a tie (neither smaller nor greater) the first operand's value is kept.
double minKeepFirst(double first, double second) { return second < first ? second : first; }
// A NaN as the second operand fails the comparison too, so the first value survives.
double maxKeepFirst(double first, double second) { return second > first ? second : first; }

}  // namespace

void CRectangle::clone(const CRectangle* r) {
  m_low[0] = r->m_low[0];
  m_low[1] = r->m_low[1];
  m_high[0] = r->m_high[0];
  m_high[1] = r->m_high[1];
}

// Low takes the largest bound and high the smallest, so the first combine replaces both: adding
// the point (0.2, 0.3) gives low and high equal to that point.
void CRectangle::setEmpty() {
  m_low[0] = m_maxCoord[0];
  m_low[1] = m_maxCoord[1];
  m_high[0] = m_minCoord[0];
  m_high[1] = m_minCoord[1];
}

void CRectangle::blowHuge() {
  const double inf = std::numeric_limits<double>::infinity();
  // A tree's root is made the whole plane before every walk; once it is, the walks only read it,
  // so that experiments on several threads can share the tree.
  if (m_low[0] == -inf && m_low[1] == -inf && m_high[0] == inf && m_high[1] == inf) return;
  m_low[0] = m_low[1] = -inf;
  m_high[0] = m_high[1] = inf;
}

void CRectangle::combine(const CRectangle* r) {
  for (int i = 0; i < 2; ++i) {
    m_low[i] = minKeepFirst(m_low[i], r->m_low[i]);
    m_high[i] = maxKeepFirst(m_high[i], r->m_high[i]);
  }
}

void CRectangle::combine(const CPoint* p) {
  for (int i = 0; i < 2; ++i) {
    m_low[i] = minKeepFirst(m_low[i], p->coord[i]);
    m_high[i] = maxKeepFirst(m_high[i], p->coord[i]);
  }
}

void CRectangle::combine(const CRectangle* a, const CRectangle* b) {
  // Read both operands before writing: this rectangle may be one of them.
  double low[2], high[2];
  for (int i = 0; i < 2; ++i) {
    low[i] = minKeepFirst(a->m_low[i], b->m_low[i]);
    high[i] = maxKeepFirst(a->m_high[i], b->m_high[i]);
  }
  for (int i = 0; i < 2; ++i) {
    m_low[i] = low[i];
    m_high[i] = high[i];
  }
}

// Meant for a rectangle that is not empty: with the DBL_MAX bounds both sides overflow to minus
// infinity and their product is plus infinity.
double CRectangle::getArea() const {
  return (m_high[0] - m_low[0]) * (m_high[1] - m_low[1]);
}

double CRectangle::getPerimeter() const {
  return 2 * (m_high[0] - m_low[0]) + 2 * (m_high[1] - m_low[1]);
}

double CRectangle::getIntersectArea(const CRectangle* r) const {
  double area = 1;
  for (int i = 0; i < 2; ++i) {
    // Leaving at the first axis without overlap also keeps two negative extents from multiplying
    // into a positive area.
    if (m_low[i] >= r->m_high[i] || r->m_low[i] >= m_high[i]) return 0;
    const double high = m_high[i] < r->m_high[i] ? m_high[i] : r->m_high[i];
    const double low = m_low[i] > r->m_low[i] ? m_low[i] : r->m_low[i];
    area *= high - low;
  }
  return area;
}

void CRectangle::getCenter(CRectangle* out) const {
  const CPoint c = getCenterValue();
  out->m_low[0] = c.coord[0];
  out->m_low[1] = c.coord[1];
}

CPoint CRectangle::getCenterValue() const {
  return CPoint((m_low[0] + m_high[0]) * 0.5, (m_low[1] + m_high[1]) * 0.5);
}

double CRectangle::getDist(const CRectangle* r) const {
  const double dx = m_low[0] - r->m_low[0];
  const double dy = m_low[1] - r->m_low[1];
  return dx * dx + dy * dy;
}

double CRectangle::MinDistWithinAngles(const CPoint* q, double from, double to,
                                       double nearest) const {
  // For the range 30 to 60, a nearest direction of 45 gives the plain distance, while 10 lies
  // outside and the rays at 30 and 60 are measured. A ray that misses returns 50000, so the
  // minimum picks the other one if that one hits.
  if (to - nearest == 360 || (from <= nearest && nearest <= to)) return getMinDist(q);
  const float atStart = MinDistAtAngle(q, static_cast<float>(from));
  const float atEnd = MinDistAtAngle(q, static_cast<float>(to));
  return std::min(atStart, atEnd);
}

// The farthest point is a corner, so each axis can choose its farther side independently. For the
// unit square and p = (0.2, 0.5) the offsets are 0.8 and 0.5, giving 0.64 + 0.25 = 0.89.
double CRectangle::getMaxDist(const CPoint* p) const {
  double sum = 0;
  for (int i = 0; i < 2; ++i) {
    const double toLow = std::fabs(m_low[i] - p->coord[i]);
    const double toHigh = std::fabs(m_high[i] - p->coord[i]);
    const double m = toHigh > toLow ? toHigh : toLow;
    sum += m * m;
  }
  return sum;
}

CPoint* CRectangle::getClosestPoint(const CPoint* p) const {
  return new CPoint(getClosestPointValue(*p));
}

// Each axis is clamped separately: against the unit square (1.5, 0.5) becomes (1, 0.5), and a
// point inside comes back unchanged.
CPoint CRectangle::getClosestPointValue(const CPoint& p) const {
  CPoint out = p;
  for (int i = 0; i < 2; ++i) {
    const double v = p.coord[i];
    if (m_low[i] < v && v < m_high[i]) continue;
    // The low value wins when both hold (an inverted rectangle).
    if (v >= m_high[i]) out.coord[i] = m_high[i];
    if (v <= m_low[i]) out.coord[i] = m_low[i];
  }
  return out;
}

void CRectangle::getCorners(CPoint** out) const {
  const std::array<CPoint, 4> corners = getCornersValue();
  for (int i = 0; i < 4; ++i) out[i] = new CPoint(corners[i]);
}

std::array<CPoint, 4> CRectangle::getCornersValue() const {
  std::array<CPoint, 4> corners;
  for (int i = 0; i < 4; ++i) {
    corners[i] = CPoint((i & 1) ? m_high[0] : m_low[0], (i & 2) ? m_high[1] : m_low[1]);
  }
  return corners;
}

// An inverted rectangle contains no point, because no value can be at or above low and at or below
// a smaller high.
bool CRectangle::contains(const CPoint* p) const {
  return m_low[0] <= p->coord[0] && p->coord[0] <= m_high[0] && m_low[1] <= p->coord[1] &&
         p->coord[1] <= m_high[1];
}

bool CRectangle::isIntersected(const CPoint* p) const { return contains(p); }

bool CRectangle::isIntersected(const CRectangle* r) const {
  for (int i = 0; i < 2; ++i) {
    // A gap on one axis is enough to separate the two. Touching edges pass this strict test, so a
    // true result can go with a getIntersectArea of 0.
    if (m_low[i] > r->m_high[i] || r->m_low[i] > m_high[i]) return false;
  }
  return true;
}
