// CSD-RkNN's layer: q's kNN disk, every focus (a searched candidate) with its conic (the ellipse
// with foci q and p around a positive focus, the hyperbola branch around a negative one), and
// every candidate marked by how the verification settled it.
#include <cmath>
#include <vector>

#include "tools/draw/layers.h"

namespace rknn::draw {

namespace {

constexpr int kSteps = 96;

// The ellipse d(x,q) + d(x,p) = r: centre the foci's midpoint, semi-axes r/2 and
// sqrt((r/2)^2 - c^2), c half the foci's distance.
std::vector<Pixel> ellipse(const Frame& f, const CPoint& q, const CPoint& p, double r) {
  const double cx = (q.coord[0] + p.coord[0]) / 2, cy = (q.coord[1] + p.coord[1]) / 2;
  const double dx = p.coord[0] - q.coord[0], dy = p.coord[1] - q.coord[1];
  const double c = std::hypot(dx, dy) / 2, a = r / 2;
  const double b = std::sqrt(std::fmax(a * a - c * c, 0));
  const double ux = c > 0 ? dx / (2 * c) : 1, uy = c > 0 ? dy / (2 * c) : 0;
  std::vector<Pixel> out;
  for (int i = 0; i <= kSteps; ++i) {
    const double t = 2 * M_PI * i / kSteps;
    const double ex = a * std::cos(t), ey = b * std::sin(t);
    out.push_back(f.at(cx + ex * ux - ey * uy, cy + ex * uy + ey * ux));
  }
  return out;
}

// The branch around p of d(x,q) - d(x,p) = r (0 <= r < d(q,p)): semi-axes r/2 and
// sqrt(c^2 - (r/2)^2), drawn out to a few times the foci's distance.
std::vector<Pixel> hyperbola(const Frame& f, const CPoint& q, const CPoint& p, double r) {
  const double cx = (q.coord[0] + p.coord[0]) / 2, cy = (q.coord[1] + p.coord[1]) / 2;
  const double dx = p.coord[0] - q.coord[0], dy = p.coord[1] - q.coord[1];
  const double c = std::hypot(dx, dy) / 2, a = r / 2;
  std::vector<Pixel> out;
  if (!(c > 0) || !(a < c)) return out;
  const double b = std::sqrt(c * c - a * a);
  const double ux = dx / (2 * c), uy = dy / (2 * c);
  const double reach = std::acosh(1 + 8 * c / std::fmax(b, 1e-300));
  for (int i = 0; i <= kSteps; ++i) {
    const double t = -reach + 2 * reach * i / kSteps;
    const double ex = a * std::cosh(t), ey = b * std::sinh(t);
    out.push_back(f.at(cx + ex * ux - ey * uy, cy + ex * uy + ey * ux));
  }
  return out;
}

const char* settledClass(conic::Settled how) {
  switch (how) {
    case conic::Settled::KnnRegion:
      return "csd-knn";
    case conic::Settled::Ellipse:
      return "csd-ellipse-settled";
    case conic::Settled::Hyperbola:
      return "csd-hyperbola-settled";
    case conic::Settled::Searched:
      return "csd-searched";
    case conic::Settled::Pruned:
      return "csd-pruned";
  }
  return "csd-searched";
}

}  // namespace

void drawCsd(const Frame& f, const QueryPicture& picture) {
  f.canvas.beginGroup("csd-layer");
  // An infinite radius (fewer than k facilities) covers the whole window.
  const double knn = std::isfinite(picture.knnDiskRadius) ? picture.knnDiskRadius : 4.0;
  f.canvas.circle(f.at(picture.q), knn * f.view.scale(), "csd-knn-disk");
  for (const ConicFocus& focus : picture.foci) {
    if (!std::isfinite(focus.radius)) continue;
    if (focus.positive) {
      f.canvas.polyline(ellipse(f, picture.q, focus.p, focus.radius), "csd-ellipse");
    } else {
      const std::vector<Pixel> branch = hyperbola(f, picture.q, focus.p, focus.radius);
      if (!branch.empty()) f.canvas.polyline(branch, "csd-hyperbola");
    }
  }
  for (const SettledCandidate& c : picture.settled) {
    if (f.shows(c.at)) f.canvas.circle(f.at(c.at), 4.5, settledClass(c.how));
  }
  for (const ConicFocus& focus : picture.foci) {
    if (f.shows(focus.p)) f.canvas.circle(f.at(focus.p), 2.2, "csd-focus");
  }
  f.canvas.endGroup();
}

}  // namespace rknn::draw
