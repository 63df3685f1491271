// Exact distance predicates: which of two points is nearer to a third, decided on the doubles as
// stored, for every pair of finite inputs however close the points are. A point lies on a's side
// of the perpendicular bisector of a and b exactly when it is nearer to a, so the same predicate
// answers both questions.
//
// A floating-point evaluation with a proven error bound settles almost every call; only when the
// two squared distances are too close for it to tell does the exact evaluation run (wide integer
// arithmetic on the coordinates' mantissas, so no rounding, underflow or overflow can occur).
#pragma once

#include <cmath>

#include "geometry/point.h"

namespace rknn {

// Exact sign of |p - a|^2 - |p - b|^2, with no floating-point filter in front.
int exactCompareDistance(double px, double py, double ax, double ay, double bx, double by);

// The sign of |p - a|^2 - |p - b|^2 from the two rounded squared distances da and db where they
// decide it, exactly otherwise. Each squared distance carries a relative error below 4.1 * 2^-53
// plus at most a few units of the smallest subnormal; the bound exceeds both by a wide margin, so
// a difference beyond it has the sign of the exact difference. Infinities and NaNs fail the test
// and go exact.
inline int signFromRounded(double da, double db, double px, double py, double ax, double ay,
                           double bx, double by) {
  const double diff = da - db;
  const double bound = (da + db) * 0x1p-48 + 0x1p-1000;
  if (diff > bound) return 1;
  if (-diff > bound) return -1;
  return exactCompareDistance(px, py, ax, ay, bx, by);
}

// Sign of |p - a|^2 - |p - b|^2 (squared Euclidean distances, exactly): -1 when p is strictly
// nearer to a, 0 when it is exactly as far from both, +1 when it is strictly nearer to b.
inline int compareDistance(double px, double py, double ax, double ay, double bx, double by) {
  const double ax0 = px - ax, ay0 = py - ay, bx0 = px - bx, by0 = py - by;
  const double da = ax0 * ax0 + ay0 * ay0;
  const double db = bx0 * bx0 + by0 * by0;
  return signFromRounded(da, db, px, py, ax, ay, bx, by);
}

// fl(|p - b|^2) as compareDistance and CPoint::getDist compute it, for the calls below that
// compare many points a with the same b.
inline double roundedSquaredDistance(const CPoint& p, const CPoint& b) {
  const double dx = p.coord[0] - b.coord[0], dy = p.coord[1] - b.coord[1];
  return dx * dx + dy * dy;
}

// compareDistance(p, a, b) with both rounded squared distances already known:
// da = roundedSquaredDistance(p, a), db = roundedSquaredDistance(p, b).
inline int compareRoundedDistances(double da, double db, const CPoint& p, const CPoint& a,
                                   const CPoint& b) {
  return signFromRounded(da, db, p.coord[0], p.coord[1], a.coord[0], a.coord[1], b.coord[0],
                         b.coord[1]);
}

// compareDistance(p, a, b) with db = roundedSquaredDistance(p, b) already known.
inline int compareDistanceTo(const CPoint& p, const CPoint& a, const CPoint& b, double db) {
  const double dx = p.coord[0] - a.coord[0], dy = p.coord[1] - a.coord[1];
  return compareRoundedDistances(dx * dx + dy * dy, db, p, a, b);
}

// p is strictly nearer to a than to b, with db = roundedSquaredDistance(p, b).
inline bool strictlyCloserTo(const CPoint& p, const CPoint& a, const CPoint& b, double db) {
  return compareDistanceTo(p, a, b, db) < 0;
}

inline int compareDistance(const CPoint& p, const CPoint& a, const CPoint& b) {
  return compareDistance(p.coord[0], p.coord[1], a.coord[0], a.coord[1], b.coord[0], b.coord[1]);
}

// p is strictly nearer to a than to b: it lies strictly on a's side of their bisector.
inline bool strictlyCloser(const CPoint& p, const CPoint& a, const CPoint& b) {
  return compareDistance(p, a, b) < 0;
}

// The point of the closed rectangle [lo, hi] nearest to p (exact: coordinates are only clamped).
inline CPoint clampToRectangle(const CPoint& p, const double* lo, const double* hi) {
  return CPoint(std::fmin(std::fmax(p.coord[0], lo[0]), hi[0]),
                std::fmin(std::fmax(p.coord[1], lo[1]), hi[1]));
}

// Some point of the closed rectangle [lo, hi] is strictly nearer to p than b is.
inline bool rectangleStrictlyCloser(const CPoint& p, const double* lo, const double* hi,
                                    const CPoint& b) {
  return strictlyCloser(p, clampToRectangle(p, lo, hi), b);
}

}  // namespace rknn
