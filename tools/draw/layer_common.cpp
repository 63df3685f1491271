// The layers every family shares: the unit square, the facility-tree rectangles the pruning phase
// read or pruned, the points, the answers, q, and the scale bar.
#include <cmath>
#include <cstdio>

#include "geometry/constants.h"
#include "tools/draw/layers.h"

namespace rknn::draw {

CPoint pointAt(const CPoint& q, double degrees, double r) {
  const double radians = degrees * kPi / 180;
  return CPoint(q.coord[0] + r * std::cos(radians), q.coord[1] + r * std::sin(radians));
}

std::string shortNumber(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.5g", v);
  return buffer;
}

bool Frame::meets(const CRectangle& r) const {
  return r.getHigh(0) >= view.x0() && r.getLow(0) <= view.x0() + view.side() &&
         r.getHigh(1) >= view.y0() && r.getLow(1) <= view.y0() + view.side();
}

void drawUnitSquare(const Frame& f) {
  const Pixel a = f.at(0, 1);
  const Pixel b = f.at(1, 0);
  f.canvas.rect(a, b.x - a.x, b.y - a.y, "square");
}

namespace {

// The loaded root's rectangle is widened to the whole plane; it stands for the whole square,
// which the picture shows anyway.
bool isWholePlane(const CRectangle& r) {
  return r.getLow(0) < -1 || r.getLow(1) < -1 || r.getHigh(0) > 2 || r.getHigh(1) > 2;
}

void drawRectangles(const Frame& f, const std::vector<CRectangle>& rectangles,
                    const std::string& cls) {
  for (const CRectangle& r : rectangles) {
    if (isWholePlane(r) || !f.meets(r)) continue;
    const Pixel a = f.at(r.getLow(0), r.getHigh(1));
    const Pixel b = f.at(r.getHigh(0), r.getLow(1));
    f.canvas.rect(a, b.x - a.x, b.y - a.y, cls);
  }
}

}  // namespace

void drawNodes(const Frame& f, const QueryPicture& picture) {
  f.canvas.beginGroup("nodes");
  drawRectangles(f, picture.prunedNodes, "node-pruned");
  drawRectangles(f, picture.readNodes, "node-read");
  drawRectangles(f, picture.boundNodes, "node-bound");
  f.canvas.endGroup();
}

bool Frame::shows(const CPoint& p) const {
  // A mark centred just outside the window still shows its edge.
  const double room = 10 / view.scale();
  return p.coord[0] >= view.x0() - room && p.coord[0] <= view.x0() + view.side() + room &&
         p.coord[1] >= view.y0() - room && p.coord[1] <= view.y0() + view.side() + room;
}

void drawPoints(const Frame& f, const QueryPicture& picture) {
  // Only what the window shows: a zoomed picture of a large data set stays small. Users are rings
  // and facilities dots, so that a user standing on a facility shows as both.
  f.canvas.beginGroup("points");
  for (const CPoint& u : picture.users) {
    if (f.shows(u)) f.canvas.circle(f.at(u), 2.4, "user");
  }
  for (const CPoint& p : picture.facilities) {
    if (f.shows(p)) f.canvas.circle(f.at(p), 1.8, "facility");
  }
  f.canvas.endGroup();
}

void drawAnswersAndQuery(const Frame& f, const QueryPicture& picture) {
  f.canvas.beginGroup("answers");
  for (const CPoint& a : picture.answers) f.canvas.circle(f.at(a), 5, "answer");
  f.canvas.endGroup();
  // q as a five-pointed star, larger than every other mark.
  const Pixel c = f.at(picture.q);
  std::vector<Pixel> star;
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 == 0 ? 9 : 4;
    const double a = (90 + 36 * i) * kPi / 180;
    star.push_back({c.x + r * std::cos(a), c.y - r * std::sin(a)});
  }
  f.canvas.polygon(star, "query");
}

void drawScaleBar(const Frame& f) {
  // A round length near a fifth of the window: 1, 2 or 5 times a power of ten.
  const double target = f.view.side() / 5;
  const double power = std::pow(10, std::floor(std::log10(target)));
  double length = power;
  for (double m : {2.0, 5.0}) {
    if (m * power <= target) length = m * power;
  }
  const double pixels = length * f.view.scale();
  const Pixel start{f.view.left() + 16, f.view.top() + f.view.plotSize() - 18};
  f.canvas.rect({start.x - 6, start.y - 18}, pixels + 12, 26, "scale-box");
  f.canvas.line(start, {start.x + pixels, start.y}, "scale-bar");
  f.canvas.line({start.x, start.y - 4}, {start.x, start.y + 4}, "scale-bar");
  f.canvas.line({start.x + pixels, start.y - 4}, {start.x + pixels, start.y + 4}, "scale-bar");
  f.canvas.text({start.x + pixels / 2, start.y - 6}, shortNumber(length), "scale-label", "middle");
}

}  // namespace rknn::draw
