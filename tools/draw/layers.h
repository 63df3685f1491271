// The layers of a query picture, drawn in this order: the facility-tree rectangles, the family's
// own shapes, the points, the answers and q on top, then the scale bar and the legend beside the
// plot. Each family's layer lives in its own file.
#pragma once

#include <string>
#include <vector>

#include "tools/draw/query_capture.h"
#include "tools/draw/svg_canvas.h"
#include "tools/draw/view.h"

namespace rknn::draw {

// The canvas and the window being drawn; borrowed for the length of one rendering.
struct Frame {
  SvgCanvas& canvas;
  const View& view;
  Pixel at(const CPoint& p) const { return view.toPixel(p.coord[0], p.coord[1]); }
  Pixel at(double x, double y) const { return view.toPixel(x, y); }
  // Whether a point mark or a rectangle can be seen in the window.
  bool shows(const CPoint& p) const;
  bool meets(const CRectangle& r) const;
};

// Style classes the layers use (the style sheet in render.cpp gives them their look).
void drawUnitSquare(const Frame& f);
void drawNodes(const Frame& f, const QueryPicture& picture);
void drawInfZone(const Frame& f, const QueryPicture& picture);
void drawFinch(const Frame& f, const QueryPicture& picture);
void drawSectors(const Frame& f, const QueryPicture& picture);  // SIX and SLICE
void drawTpl(const Frame& f, const QueryPicture& picture);
void drawRdnn(const Frame& f, const QueryPicture& picture);
// Voronoi: the Delaunay edges the filter expanded along, the six sectors and the candidates.
void drawVoronoi(const Frame& f, const QueryPicture& picture);
// ---- CSD-RkNN ----
// CSD: q's kNN disk, the foci with their ellipses and hyperbola branches, the candidates by how
// they were settled.
void drawCsd(const Frame& f, const QueryPicture& picture);
// ---- end of CSD-RkNN ----
// Marks that belong over the points: TPL's filter facilities, SLICE's significant facilities.
void drawTplFilters(const Frame& f, const QueryPicture& picture);
void drawSignificant(const Frame& f, const QueryPicture& picture);
void drawPoints(const Frame& f, const QueryPicture& picture);
void drawAnswersAndQuery(const Frame& f, const QueryPicture& picture);
void drawScaleBar(const Frame& f);

// The legend panel, from (left, top) to the canvas's right edge. `dataLines` describe the data
// sets (from the command line, escaped on output).
void drawLegend(SvgCanvas& canvas, const View& view, const QueryPicture& picture, double left,
                double top, const std::vector<std::string>& dataLines);

// The point q + r * (cos a, sin a), a in degrees.
CPoint pointAt(const CPoint& q, double degrees, double r);

// Shortest text of a coordinate or distance for labels: up to five significant decimals.
std::string shortNumber(double v);

}  // namespace rknn::draw
