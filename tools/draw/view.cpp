// The window around q and the mapping from the data space to pixels.
#include "tools/draw/view.h"

#include <algorithm>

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

Pixel View::toPixel(double x, double y) const {
  return {m_left + (x - m_x0) * scale(), m_top + (m_y0 + m_side - y) * scale()};
}

}  // namespace rknn::draw
