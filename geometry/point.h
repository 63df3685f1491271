// CPoint: a point of the plane, a plain value type of two doubles. Distances are squared,
// angles are degrees counter-clockwise from the positive x axis.
#pragma once

#include <cmath>
#include <cstdint>

#include "geometry/constants.h"

class CPoint {
 public:
  double coord[2];  // x, y

  CPoint() : coord{0.0, 0.0} {}
  explicit CPoint(const double* v) : coord{v[0], v[1]} {}
  CPoint(double x, double y) : coord{x, y} {}
  // The point at distance `dist` from p in direction `angle` (degrees).
  CPoint(const CPoint* p, double angle, double dist);

  // Squared Euclidean distance; never a square root.
  double getDist(const CPoint* p) const {
    const double dx = coord[0] - p->coord[0];
    const double dy = coord[1] - p->coord[1];
    return dx * dx + dy * dy;
  }
  // Direction from this point to p, degrees in [0, 360]; 0 onto itself.
  double getAngle(const CPoint* p) const;
  // Midpoint; allocated, the caller deletes it.
  CPoint* getCenter(const CPoint* p) const;
  // Midpoint by value (same result as getCenter).
  CPoint getCenterValue(const CPoint& p) const;
  // Within 1e-7 on both axes (strict).
  bool isSame(const CPoint* p) const;
  // True when this point is strictly closer to b than to a, by more than 1e-15 in squared distance
  // (by a relative 1e-11 where the distances are below 1e-4: rknn::strictlyCloserTolerance).
  // Inline: the influence-zone engine calls it once per object and vertex.
  bool pliesInSpace(const CPoint* a, const CPoint* b) const {
    const double dA = getDist(a);
    const double dB = getDist(b);
    return dA > dB && std::fabs(dB - dA) > rknn::strictlyCloserTolerance(dA);
  }
  // Hilbert key of this point over the square [0, scale)^2 on a 2^order grid.
  std::uint64_t cal_hilbert(int order, int dims, float scale) const;
};
