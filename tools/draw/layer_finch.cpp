// FINCH's layer: the SR, the convex hull of the zone's corner points, with its vertices.
#include "tools/draw/layers.h"

namespace rknn::draw {

void drawFinch(const Frame& f, const QueryPicture& picture) {
  std::vector<Pixel> ring;
  for (const CPoint& v : picture.hull) ring.push_back(f.at(v));
  f.canvas.beginGroup("hull-layer");
  f.canvas.polygon(ring, "hull");
  for (const Pixel& p : ring) f.canvas.circle(p, 2.5, "hull-vertex");
  f.canvas.endGroup();
}

}  // namespace rknn::draw
