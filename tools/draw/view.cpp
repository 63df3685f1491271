// The window around q and the mapping from the data space to pixels.
#include "tools/draw/view.h"

#include <algorithm>
#include <cmath>

#include "geometry/constants.h"

namespace rknn::draw {

View View::around(double qx, double qy, double zoom, double left, double top, double plotSize) {
  View v;
  v.m_side = 1 / std::max(1.0, zoom);
  // Centred on q where the square allows it: a window reaching past a side would show empty
  // space where no point can lie.
  v.m_x0 = std::clamp(qx - v.m_side / 2, 0.0, 1 - v.m_side);
  v.m_y0 = std::clamp(qy - v.m_side / 2, 0.0, 1 - v.m_side);
  v.m_left = left;
  v.m_top = top;
  v.m_plotSize = plotSize;
  return v;
}

namespace {

// The box of what the picture shows, grown point by point.
struct Extent {
  double minX = 1, minY = 1, maxX = 0, maxY = 0;
  bool any = false;
  void add(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    // What lies beyond the unit square is drawn cut at its edge.
    x = std::clamp(x, 0.0, 1.0);
    y = std::clamp(y, 0.0, 1.0);
    minX = any ? std::min(minX, x) : x;
    maxX = any ? std::max(maxX, x) : x;
    minY = any ? std::min(minY, y) : y;
    maxY = any ? std::max(maxY, y) : y;
    any = true;
  }
  void add(const CPoint& p) { add(p.coord[0], p.coord[1]); }
  void add(const CRectangle& r) {
    // The loaded root stands for the whole plane: it says nothing about where the work was.
    if (r.getLow(0) < -1 || r.getLow(1) < -1 || r.getHigh(0) > 2 || r.getHigh(1) > 2) return;
    add(r.getLow(0), r.getLow(1));
    add(r.getHigh(0), r.getHigh(1));
  }
  void addCircle(const CPoint& c, double radius) {
    add(c.coord[0] - radius, c.coord[1] - radius);
    add(c.coord[0] + radius, c.coord[1] + radius);
  }
};

}  // namespace

View View::fitting(const QueryPicture& picture, double left, double top, double plotSize) {
  Extent e;
  e.add(picture.q);
  for (const CPoint& p : picture.answers) e.add(p);
  for (const CPoint& p : picture.zonePolygon) e.add(p);
  for (const CPoint& p : picture.hull) e.add(p);
  for (const FilterFacility& f : picture.filters) e.add(f.loc);
  for (const Disk& d : picture.disks) e.addCircle(d.centre, std::sqrt(d.squaredRadius));
  for (const Sector& s : picture.sectors) {
    for (const CPoint& p : s.significant) e.add(p);
    if (!s.bounded) continue;
    // The bound's arc: its ends and the directions of the axes it passes.
    const double r = std::sqrt(s.squaredBound);
    for (double a = s.fromDegrees;; a = std::min(s.toDegrees, std::floor(a / 90 + 1) * 90)) {
      const double radians = a * kPi / 180;
      e.add(picture.q.coord[0] + r * std::cos(radians), picture.q.coord[1] + r * std::sin(radians));
      if (a >= s.toDegrees) break;
    }
  }
  for (const CRectangle& r : picture.readNodes) e.add(r);
  for (const CRectangle& r : picture.boundNodes) e.add(r);
  // A tenth more on every side, so that marks on the edge show whole.
  const double side =
      std::clamp(1.2 * std::max(e.maxX - e.minX, e.maxY - e.minY), 1 / kMaxZoom, 1.0);
  return around((e.minX + e.maxX) / 2, (e.minY + e.maxY) / 2, 1 / side, left, top, plotSize);
}

Pixel View::toPixel(double x, double y) const {
  return {m_left + (x - m_x0) * scale(), m_top + (m_y0 + m_side - y) * scale()};
}

}  // namespace rknn::draw
