// Lays out the picture and draws the layers in order, with the style sheet that gives every mark
// its colour. Marks that matter together differ in shape as well as colour (read nodes are solid,
// pruned ones dashed; answers are rings, facilities dots), so they stay apart in grey as well.
// Straight lines are drawn without smoothing: TPL's many bisectors would otherwise make the PNG
// several times larger for no gain a reader can see.
#include "tools/draw/render.h"

#include "tools/draw/layers.h"
#include "tools/draw/svg_canvas.h"
#include "tools/draw/view.h"

namespace rknn::draw {

namespace {

constexpr double kMargin = 16;
constexpr double kPlot = 760;
constexpr double kLegendWidth = 360;

const char* const kStyle = R"(
text { font-family: 'DejaVu Sans', Verdana, sans-serif; fill: #111; }
.background { fill: #ffffff; }
.plot-frame { fill: none; stroke: #222; stroke-width: 1; }
.square { fill: #fbfbf8; stroke: #555; stroke-width: 1; }
.node-read, .key-node-read { shape-rendering: crispEdges; fill: #1f6fd1; fill-opacity: 0.05; stroke: #1f6fd1; stroke-width: 1; }
.node-pruned, .key-node-pruned { shape-rendering: crispEdges; fill: #d62728; fill-opacity: 0.07; stroke: #d62728; stroke-width: 1; stroke-dasharray: 4 2; }
.node-bound, .key-node-bound { shape-rendering: crispEdges; fill: none; stroke: #ff8c00; stroke-width: 1.6; }
.user, .key-user { fill: none; stroke: #8a8a8a; stroke-width: 1; }
.facility, .key-facility { fill: #1a1a1a; }
.answer, .key-answer { fill: none; stroke: #e0007a; stroke-width: 2.2; }
.query, .key-query { fill: #ffd400; stroke: #000; stroke-width: 1.2; }
.zone, .key-zone { fill: #2ca02c; fill-opacity: 0.18; stroke: #1e7b1e; stroke-width: 2; }
.zone-vertex { fill: #1e7b1e; }
.hull, .key-hull { fill: #8e5cc4; fill-opacity: 0.16; stroke: #6a3fa0; stroke-width: 2; }
.hull-vertex { fill: #6a3fa0; }
.sector-ray, .key-sector-ray { shape-rendering: crispEdges; stroke: #6b6b6b; stroke-width: 1; stroke-dasharray: 6 4; }
.sector-bound, .key-sector-bound { fill: none; stroke: #a0522d; stroke-width: 2.6; }
.significant, .key-significant { fill: none; stroke: #00a5b8; stroke-width: 1.6; }
.bisector, .key-bisector { shape-rendering: crispEdges; stroke: #ff8c00; stroke-width: 1; stroke-opacity: 0.75; }
.delaunay, .key-delaunay { stroke: #4a78b5; stroke-width: 0.8; stroke-opacity: 0.7; }
.vr-candidate, .key-vr-candidate { fill: none; stroke: #00a5b8; stroke-width: 1.4; }
.rdnn-disk, .key-rdnn-disk { fill: #2ca02c; fill-opacity: 0.06; stroke: #1e7b1e; stroke-width: 1.2; }
/* ---- CSD-RkNN ---- */
.csd-knn-disk, .key-csd-knn-disk { fill: #2ca02c; fill-opacity: 0.08; stroke: #1e7b1e; stroke-width: 1.4; }
.csd-ellipse, .key-csd-ellipse { fill: none; stroke: #1e7b1e; stroke-width: 1; stroke-opacity: 0.8; }
.csd-hyperbola, .key-csd-hyperbola { fill: none; stroke: #d62728; stroke-width: 1; stroke-opacity: 0.8; stroke-dasharray: 5 3; }
.csd-focus, .key-csd-focus { fill: #000; }
.csd-knn, .key-csd-knn { fill: none; stroke: #1e7b1e; stroke-width: 1.4; }
.csd-ellipse-settled, .key-csd-ellipse-settled { fill: none; stroke: #2ca02c; stroke-width: 1.4; stroke-dasharray: 2 1; }
.csd-hyperbola-settled, .key-csd-hyperbola-settled { fill: none; stroke: #d62728; stroke-width: 1.4; stroke-dasharray: 2 1; }
.csd-searched, .key-csd-searched { fill: none; stroke: #1f6fd1; stroke-width: 2; }
.csd-pruned, .key-csd-pruned { fill: none; stroke: #8a8a8a; stroke-width: 1; stroke-dasharray: 1 2; }
/* ---- end of CSD-RkNN ---- */
.filter, .key-filter { fill: #ff8c00; stroke: #000; stroke-width: 0.6; }
.scale-box { fill: #ffffff; fill-opacity: 0.85; stroke: #999; stroke-width: 0.5; }
.scale-bar { stroke: #000; stroke-width: 2; }
.scale-label { font-size: 12px; }
.legend-title { font-size: 16px; font-weight: bold; }
.legend-head { font-size: 13px; font-weight: bold; }
.legend-text { font-size: 13px; }
.legend-small { font-size: 11px; fill: #444; }
)";

}  // namespace

std::string renderPicture(const QueryPicture& picture, double zoom,
                          const std::vector<std::string>& dataLines) {
  SvgCanvas canvas(kMargin + kPlot + kMargin + kLegendWidth, kMargin + kPlot + kMargin);
  const View view = zoom == kFitWindow ? View::fitting(picture, kMargin, kMargin, kPlot)
                                       : View::around(picture.q.coord[0], picture.q.coord[1], zoom,
                                                      kMargin, kMargin, kPlot);
  const Frame f{canvas, view};
  canvas.addStyle(kStyle);
  canvas.addClipRect("plot", {kMargin, kMargin}, kPlot, kPlot);
  canvas.rect({0, 0}, canvas.width(), canvas.height(), "background");

  canvas.beginGroup("plot", "plot");
  drawUnitSquare(f);
  drawNodes(f, picture);
  switch (picture.family) {
    case Family::InfZone: drawInfZone(f, picture); break;
    case Family::Finch: drawFinch(f, picture); break;
    case Family::Six:
    case Family::Slice: drawSectors(f, picture); break;
    case Family::Tpl: drawTpl(f, picture); break;
    case Family::Rdnn: drawRdnn(f, picture); break;
    case Family::Voronoi:
      drawVoronoi(f, picture);
      break;
    // ---- CSD-RkNN ----
    case Family::Csd:
      drawCsd(f, picture);
      break;
      // ---- end of CSD-RkNN ----
  }
  drawPoints(f, picture);
  if (picture.family == Family::Tpl) drawTplFilters(f, picture);
  if (picture.family == Family::Slice) drawSignificant(f, picture);
  drawAnswersAndQuery(f, picture);
  canvas.endGroup();
  canvas.rect({kMargin, kMargin}, kPlot, kPlot, "plot-frame");
  drawScaleBar(f);

  drawLegend(canvas, view, picture, kMargin + kPlot + kMargin + 8, kMargin, dataLines);
  return canvas.str();
}

}  // namespace rknn::draw
