// CPoint: construction by polar offset, angles, midpoint, equality, bisector side, Hilbert key.
#include "geometry/point.h"

#include <cmath>
#include <cstdint>

#include "geometry/constants.h"
#include "geometry/hilbert.h"

CPoint::CPoint(const CPoint* p, double angle, double dist) {
  const double theta = angle * rknn::kPi / 180;
  coord[0] = p->coord[0] + dist * std::cos(theta);
  coord[1] = p->coord[1] + dist * std::sin(theta);
}

double CPoint::getAngle(const CPoint* p) const {
  const double dx = p->coord[0] - coord[0];
  const double dy = p->coord[1] - coord[1];
  if (dx == 0 && dy == 0) return 0;
  double rad = std::atan2(dy, dx);
  // Adding the literal (not the library's 2 pi) lets a tiny negative angle become exactly 360.
  if (rad < 0) rad += rknn::kTwoPi;
  return rad * 180 / rknn::kPi;
}

CPoint* CPoint::getCenter(const CPoint* p) const { return new CPoint(getCenterValue(*p)); }

CPoint CPoint::getCenterValue(const CPoint& p) const {
  return CPoint((coord[0] + p.coord[0]) * 0.5, (coord[1] + p.coord[1]) * 0.5);
}

bool CPoint::isSame(const CPoint* p) const {
  return std::fabs(coord[0] - p->coord[0]) < rknn::kSamePointTolerance &&
         std::fabs(coord[1] - p->coord[1]) < rknn::kSamePointTolerance;
}

std::uint64_t CPoint::cal_hilbert(int order, int dims, float scale) const {
  std::uint64_t grid[2] = {0, 0};
  const int n = dims < 2 ? dims : 2;
  for (int d = 0; d < n; ++d) {
    // Extended precision so that the scaling never rounds for the coordinates in use; with
    // scale 1 and a power-of-two grid this is floor(c * 2^order) exactly.
    const long double g =
        static_cast<long double>(coord[d]) / static_cast<long double>(scale) *
        std::ldexp(1.0L, order);
    grid[d] = static_cast<std::uint64_t>(g);
  }
  return hilbert_c2i(static_cast<unsigned>(n), static_cast<unsigned>(order), grid);
}
