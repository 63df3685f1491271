// RdNN's layer: the disks that contain q, one per answer, each of the radius of its centre's k-th
// nearest facility (the precomputed radius the descent compared with). The nodes the descent read
// and those it passed over are drawn by the common node layer.
#include <cmath>

#include "tools/draw/layers.h"

namespace rknn::draw {

void drawRdnn(const Frame& f, const QueryPicture& picture) {
  f.canvas.beginGroup("rdnn-layer");
  for (const Disk& d : picture.disks) {
    // An infinite radius (fewer than k facilities) covers the whole window.
    const double r = std::isfinite(d.squaredRadius) ? std::sqrt(d.squaredRadius) : 4.0;
    f.canvas.circle(f.at(d.centre), r * f.view.scale(), "rdnn-disk");
  }
  f.canvas.endGroup();
}

}  // namespace rknn::draw
