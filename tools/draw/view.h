// The window of the unit square that a picture shows and its mapping to pixels. The window is a
// square, drawn as a square, so distances and angles look as they are; y grows upwards in the
// data and downwards in SVG, which the mapping turns round.
#pragma once

#include "tools/draw/query_capture.h"
#include "tools/draw/svg_canvas.h"

namespace rknn::draw {

class View {
 public:
  // The window of side 1/zoom around (qx, qy), moved as little as needed to stay inside the unit
  // square (zoom >= 1), drawn as a square of `plotSize` pixels whose top left corner is at
  // (left, top).
  static View around(double qx, double qy, double zoom, double left, double top, double plotSize);

  // The window that shows what the algorithm computed for the query: q, the answers, the zone,
  // the hull, the sectors' bounds, the filter facilities, the disks and the facility-tree nodes
  // it read or counted, with a margin, as a square inside the unit square (no smaller than
  // 1/kMaxZoom).
  static View fitting(const QueryPicture& picture, double left, double top, double plotSize);

  // The largest zoom: a window 1/kMaxZoom wide.
  static constexpr double kMaxZoom = 1000;

  Pixel toPixel(double x, double y) const;
  // Pixels per unit of the data space.
  double scale() const { return m_plotSize / m_side; }

  double x0() const { return m_x0; }
  double y0() const { return m_y0; }
  double side() const { return m_side; }
  double zoom() const { return 1 / m_side; }
  double left() const { return m_left; }
  double top() const { return m_top; }
  double plotSize() const { return m_plotSize; }

 private:
  double m_x0 = 0;  // lower left corner of the window, in data units
  double m_y0 = 0;
  double m_side = 1;
  double m_left = 0;  // top left corner of the plot, in pixels
  double m_top = 0;
  double m_plotSize = 1;
};

}  // namespace rknn::draw
