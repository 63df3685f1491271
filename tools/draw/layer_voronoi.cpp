// The Voronoi family's layer: the Delaunay edges between the sites its filter popped (the part of
// the VoR-tree's neighbour graph the expansion from q walked), the six sectors with the k-th
// radius each closed at, and the candidates that VR-kNN verified. Answers and q are drawn on top
// by the common layer.
#include "tools/draw/layers.h"

namespace rknn::draw {

void drawVoronoi(const Frame& f, const QueryPicture& picture) {
  f.canvas.beginGroup("voronoi-layer");
  for (const auto& [a, b] : picture.delaunayEdges) f.canvas.line(f.at(a), f.at(b), "delaunay");
  f.canvas.endGroup();
  drawSectors(f, picture);
  f.canvas.beginGroup("voronoi-candidates");
  for (const CPoint& c : picture.candidates) {
    if (f.shows(c)) f.canvas.circle(f.at(c), 5, "vr-candidate");
  }
  f.canvas.endGroup();
}

}  // namespace rknn::draw
