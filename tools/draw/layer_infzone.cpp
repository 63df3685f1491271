// InfZone's layer: the influence zone's polygon as the algorithm built it, with its vertices.
#include "tools/draw/layers.h"

namespace rknn::draw {

void drawInfZone(const Frame& f, const QueryPicture& picture) {
  std::vector<Pixel> ring;
  for (const CPoint& v : picture.zonePolygon) ring.push_back(f.at(v));
  f.canvas.beginGroup("zone-layer");
  f.canvas.polygon(ring, "zone");
  for (const Pixel& p : ring) f.canvas.circle(p, 2.5, "zone-vertex");
  f.canvas.endGroup();
}

}  // namespace rknn::draw
