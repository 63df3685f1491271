// TPL's layers: the bisectors of the filter facilities with q, clipped to the unit square, and the
// filter facilities themselves, drawn over the other points.
#include <algorithm>
#include <cmath>

#include "tools/draw/layers.h"

namespace rknn::draw {

namespace {

// The part of the line a*x + b*y = c inside the unit square, clipped one axis after the other;
// false when the line misses the square.
bool clipToSquare(const FilterFacility& f, CPoint* from, CPoint* to) {
  const double norm = f.a * f.a + f.b * f.b;
  if (norm == 0) return false;
  const double px = f.a * f.c / norm;  // the line's point nearest the origin
  const double py = f.b * f.c / norm;
  const double dx = -f.b;
  const double dy = f.a;
  double t0 = -1e300;
  double t1 = 1e300;
  for (const auto& [p, d] : {std::pair{px, dx}, std::pair{py, dy}}) {
    if (d == 0) {
      if (p < 0 || p > 1) return false;
      continue;
    }
    double lo = (0 - p) / d;
    double hi = (1 - p) / d;
    if (lo > hi) std::swap(lo, hi);
    t0 = std::max(t0, lo);
    t1 = std::min(t1, hi);
  }
  if (t0 > t1) return false;
  *from = CPoint(px + t0 * dx, py + t0 * dy);
  *to = CPoint(px + t1 * dx, py + t1 * dy);
  return true;
}

}  // namespace

void drawTpl(const Frame& f, const QueryPicture& picture) {
  f.canvas.beginGroup("tpl-layer");
  for (const FilterFacility& filter : picture.filters) {
    CPoint from;
    CPoint to;
    if (clipToSquare(filter, &from, &to)) f.canvas.line(f.at(from), f.at(to), "bisector");
  }
  f.canvas.endGroup();
}

void drawTplFilters(const Frame& f, const QueryPicture& picture) {
  f.canvas.beginGroup("tpl-filters");
  for (const FilterFacility& filter : picture.filters) {
    f.canvas.circle(f.at(filter.loc), 3.6, "filter");
  }
  f.canvas.endGroup();
}

}  // namespace rknn::draw
