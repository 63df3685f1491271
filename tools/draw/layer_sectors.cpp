// The layers of SIX's sectors and SLICE's partitions: the boundary directions from q and each
// sector's final bound as an arc; and SLICE's significant facilities, drawn over the other points.
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "tools/draw/layers.h"

namespace rknn::draw {

namespace {

// The arc of radius r around q from one direction to the other, counter-clockwise, in two halves
// so that no half is ambiguous (SLICE's partitions can be half the circle wide).
std::string arcPath(const Frame& f, const CPoint& q, const Sector& s, double r) {
  const double mid = (s.fromDegrees + s.toDegrees) / 2;
  const std::string radius = number(r * f.view.scale());
  auto at = [&](double degrees) {
    const Pixel p = f.at(pointAt(q, degrees, r));
    return number(p.x) + " " + number(p.y);
  };
  // Counter-clockwise in the data is counter-clockwise on screen as well, which is SVG's sweep
  // flag 0 (its positive direction turns clockwise because its y axis points down).
  const std::string arc = "A " + radius + " " + radius + " 0 0 0 ";
  return "M " + at(s.fromDegrees) + " " + arc + at(mid) + " " + arc + at(s.toDegrees);
}

}  // namespace

void drawSectors(const Frame& f, const QueryPicture& picture) {
  const CPoint& q = picture.q;
  // Long enough to leave every window the picture can show.
  const double rayLength = 2 * std::sqrt(2.0);
  f.canvas.beginGroup("sector-layer");
  for (const Sector& s : picture.sectors) {
    f.canvas.line(f.at(q), f.at(pointAt(q, s.fromDegrees, rayLength)), "sector-ray");
  }
  for (const Sector& s : picture.sectors) {
    if (!s.bounded) continue;
    f.canvas.path(arcPath(f, q, s, std::sqrt(s.squaredBound)), "sector-bound");
  }
  f.canvas.endGroup();
}

void drawSignificant(const Frame& f, const QueryPicture& picture) {
  f.canvas.beginGroup("significant-layer");
  // A facility significant for several partitions is marked once.
  std::set<std::pair<double, double>> marked;
  for (const Sector& s : picture.sectors) {
    for (const CPoint& p : s.significant) {
      if (!marked.insert({p.coord[0], p.coord[1]}).second) continue;
      f.canvas.circle(f.at(p), 4, "significant");
    }
  }
  f.canvas.endGroup();
}

}  // namespace rknn::draw
