// CRectangle's pruning and angular predicates: bisector pruning and trimming, the angular range
// seen from a point, and the distance to a line's first crossing. The single-precision steps are
// deliberate: they decide which tree nodes the algorithms discard.
#include "geometry/constants.h"
#include "geometry/equation.h"
#include "geometry/rectangle.h"

bool CRectangle::prunedByBisector(const CEquation* e) const {
  const double a = e->coeff[0], b = e->coeff[1], c = e->coeff[2];
  const float vx = static_cast<float>(a > 0 ? m_high[0] : m_low[0]);
  const float vy = static_cast<float>(b > 0 ? m_high[1] : m_low[1]);
  const float s1 = static_cast<float>(a * vx);
  const float s2 = static_cast<float>(b * vy + s1);
  const float t = static_cast<float>(c - s2);
  // Strict: a rectangle touching the bisector with its maximising corner is not pruned.
  return t > 0;
}

bool CRectangle::bisectorTrim(const CEquation* e, CRectangle* out) const {
  const double k[2] = {e->coeff[0], e->coeff[1]};
  const double c = e->coeff[2];
  const double vx = k[0] > 0 ? m_high[0] : m_low[0];
  const double vy = k[1] > 0 ? m_high[1] : m_low[1];
  const double d = c - (k[1] * vy + k[0] * vx);
  if (d > 0) return true;

  // Work from the corners as they were on entry: out may be this rectangle.
  const double low[2] = {m_low[0], m_low[1]};
  const double high[2] = {m_high[0], m_high[1]};
  for (int i = 0; i < 2; ++i) {
    out->m_low[i] = low[i];
    out->m_high[i] = high[i];
    if (k[i] > 0) {
      const double cut = high[i] + d / k[i];
      if (cut > low[i]) out->m_low[i] = cut;
    } else if (k[i] < 0) {
      const double cut = low[i] + d / k[i];
      if (cut < high[i]) out->m_high[i] = cut;
    }
  }
  return false;
}

void CRectangle::getMaxMinAngle(double* lo, double* hi, const CPoint* q) const {
  *lo = 500;
  *hi = -500;
  // At most four angles each; fixed arrays, as this runs for every node entry SIX and SLICE test.
  double below90[4], others[4];
  int nBelow = 0, nOthers = 0;
  for (const CPoint& corner : getCornersValue()) {
    // Corner angles are compared in single precision, which decides ties between sectors.
    const double alpha = static_cast<float>(q->getAngle(&corner));
    if (alpha > *hi) *hi = alpha;
    if (alpha < *lo) *lo = alpha;
    if (alpha < 90) {
      below90[nBelow++] = alpha;
    } else {
      others[nOthers++] = alpha;
    }
  }
  if (*hi - *lo > 180) {
    // Straddles the positive x direction: seen from *hi up to 360 and from 0 up to *lo.
    double wrappedLo = *lo, wrappedHi = *hi;
    if (nBelow > 0) {
      wrappedLo = below90[0];
      for (int i = 0; i < nBelow; ++i) if (below90[i] > wrappedLo) wrappedLo = below90[i];
    }
    if (nOthers > 0) {
      wrappedHi = others[0];
      for (int i = 0; i < nOthers; ++i) if (others[i] < wrappedHi) wrappedHi = others[i];
    }
    *lo = wrappedLo;
    *hi = wrappedHi;
  }
}

float CRectangle::MinDistAtAngle(const CPoint* q, float angle) const {
  const CEquation line(q, angle, false);
  float best = static_cast<float>(rknn::kNoBound);
  const std::array<CPoint, 4> corner = getCornersValue();
  // Edges bottom, right, top, left, each from its two corners; `alongX` says whether the
  // crossing's x (bottom, top) or y (right, left) must lie within the edge.
  struct Edge { int from, to; bool alongX; };
  static constexpr Edge kEdges[4] = {{0, 1, true}, {1, 3, false}, {3, 2, true}, {2, 0, false}};
  for (const Edge& edge : kEdges) {
    const CEquation side(&corner[edge.from], &corner[edge.to], false);
    const CPoint x = line.getIntersectionValue(side);
    const bool within = edge.alongX
                            ? (m_low[0] <= x.coord[0] && x.coord[0] <= m_high[0])
                            : (m_low[1] <= x.coord[1] && x.coord[1] <= m_high[1]);
    if (!within) continue;
    const float dist = static_cast<float>(x.getDist(q));
    if (dist < best) best = dist;
  }
  return best;
}
