// The legend beside the plot: what ran, this query's counts, the family's own figures, a key to
// every mark in the picture and the scale.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tools/draw/layers.h"

namespace rknn::draw {

namespace {

// Turns one captured query into a column of text rows and small samples, written downward from the
// top by moving a single y cursor. drawLegend first emits the facts common to the families, then
// the lines from familyLines and the rows from keys, both picked by a switch over the family, and
// last the window's geometry. drawSwatch paints the sample beside each key label from the row's
// shape and class. Nothing is kept between calls.
constexpr double kLineHeight = 17;

// A whole value prints in full, so 1234567 stays 1234567 where shortNumber would give 1.2346e+06;
// 2.5 goes to shortNumber. The 1e15 limit keeps the cast within long long, and NaN and infinity
// fail the test before the cast is reached.
std::string count(double v) {
  return v == std::floor(v) && std::fabs(v) < 1e15 ? std::to_string(static_cast<long long>(v))
                                                    : shortNumber(v);
}

std::string location(const CPoint& p) {
  std::string text = "(";
  text += shortNumber(p.coord[0]);
  text += ", ";
  text += shortNumber(p.coord[1]);
  return text + ")";
}

// What the family computed, in words and numbers.
std::vector<std::string> familyLines(const QueryPicture& p) {
  std::vector<std::string> lines;
  switch (p.family) {
    case Family::InfZone:
      lines.push_back("influence zone: " + std::to_string(p.zonePolygon.size()) + " vertices");
      if (p.boundsMode) {
        lines.push_back("lower bound of facility reads: " + count(p.counts.pruneReads));
      }
      break;
    case Family::Finch:
      lines.push_back("SR (convex hull): " + std::to_string(p.hull.size()) + " vertices");
      break;
    case Family::Tpl:
      lines.push_back("filter facilities: " + std::to_string(p.filters.size()));
      break;
    case Family::Rdnn:
      lines.push_back("disks containing q: " + std::to_string(p.disks.size()));
      lines.push_back("tree descended: " + std::string(p.monochromatic ? "facilities" : "users"));
      break;
    case Family::Voronoi:
      lines.push_back("sites popped by the filter: " + std::to_string(p.sitesPopped));
      lines.push_back("candidates verified by VR-kNN: " + std::to_string(p.candidates.size()));
      for (const Sector& s : p.sectors) {
        lines.push_back("  " + shortNumber(s.fromDegrees) + "°–" + shortNumber(s.toDegrees) +
                        "°: " +
                        (s.bounded ? "k-th radius " + shortNumber(std::sqrt(s.squaredBound))
                                   : std::string("fewer than k")));
      }
      break;
    // ---- CSD-RkNN ----
    case Family::Csd: {
      int counts[5] = {0, 0, 0, 0, 0};
      for (const SettledCandidate& c : p.settled) ++counts[static_cast<int>(c.how)];
      lines.push_back("sites popped by the filter: " + std::to_string(p.sitesPopped));
      lines.push_back("settled by q's kNN disk: " + std::to_string(counts[0]));
      lines.push_back("settled by an ellipse: " + std::to_string(counts[1]));
      lines.push_back("settled by a hyperbola: " + std::to_string(counts[2]));
      lines.push_back("searched (foci): " + std::to_string(counts[3]));
      if (counts[4] > 0) lines.push_back("pruned by a sector: " + std::to_string(counts[4]));
      break;
    }
    // ---- end of CSD-RkNN ----
    case Family::Six:
    case Family::Slice: {
      const bool six = p.family == Family::Six;
      std::size_t significant = 0;
      int reflections = 0;
      for (const Sector& s : p.sectors) {
        significant += s.significant.size();
        reflections += s.reflections;
      }
      lines.push_back(std::string(six ? "sectors: " : "partitions: ") +
                      std::to_string(p.sectors.size()) + " of " +
                      shortNumber(p.sectors.empty() ? 0 : p.sectors[0].toDegrees) + "°");
      if (!six) {
        lines.push_back("significant (facility, partition): " + std::to_string(significant));
        if (reflections > 0) {
          lines.push_back("  and " + std::to_string(reflections) + " of q's reflections");
        }
      }
      // One line per sector while they fit, otherwise the range of the bounds.
      if (p.sectors.size() <= 6) {
        for (std::size_t i = 0; i < p.sectors.size(); ++i) {
          const Sector& s = p.sectors[i];
          lines.push_back("  " + shortNumber(s.fromDegrees) + "°–" + shortNumber(s.toDegrees) +
                          "°: " +
                          (s.bounded ? "bound radius " + shortNumber(std::sqrt(s.squaredBound))
                                     : std::string("no bound yet")));
        }
      } else {
        double lo = 1e300;
        double hi = 0;
        for (const Sector& s : p.sectors) {
          lo = std::min(lo, std::sqrt(s.squaredBound));
          hi = std::max(hi, std::sqrt(s.squaredBound));
        }
        lines.push_back("  bounds from " + shortNumber(lo) + " to " + shortNumber(hi));
      }
      break;
    }
  }
  return lines;
}

struct Key {
  std::string shape;  // "dot", "ring", "box", "line", "arc", "star", "area"
  std::string cls;    // the plot's class; the swatch uses "key-" + cls
  std::string label;
};

std::vector<Key> keys(const QueryPicture& p) {
  std::vector<Key> k;
  k.push_back({"star", "query", "query q"});
  k.push_back({"ring", "answer", "answer (" + count(p.counts.answers) + ")"});
  k.push_back({"dot", "facility", "facility"});
  if (!p.users.empty()) k.push_back({"user", "user", "user"});
  switch (p.family) {
    case Family::InfZone: k.push_back({"area", "zone", "influence zone"}); break;
    case Family::Finch: k.push_back({"area", "hull", "SR: convex hull"}); break;
    case Family::Rdnn:
      k.push_back({"ring", "rdnn-disk", "k-th nearest facility disk"});
      break;
    case Family::Voronoi:
      k.push_back({"line", "delaunay", "Delaunay edge (filter)"});
      k.push_back({"line", "sector-ray", "sector side"});
      k.push_back({"line", "sector-bound", "sector's k-th radius"});
      k.push_back({"ring", "vr-candidate", "candidate"});
      break;
    // ---- CSD-RkNN ----
    case Family::Csd:
      k.push_back({"ring", "csd-knn-disk", "q's kNN disk"});
      k.push_back({"line", "csd-ellipse", "ellipse of a positive focus"});
      k.push_back({"line", "csd-hyperbola", "hyperbola of a negative focus"});
      k.push_back({"dot", "csd-focus", "focus (searched candidate)"});
      k.push_back({"ring", "csd-knn", "settled by the kNN disk"});
      k.push_back({"ring", "csd-ellipse-settled", "settled by an ellipse"});
      k.push_back({"ring", "csd-hyperbola-settled", "settled by a hyperbola"});
      k.push_back({"ring", "csd-searched", "searched"});
      k.push_back({"ring", "csd-pruned", "pruned by a sector"});
      break;
    // ---- end of CSD-RkNN ----
    case Family::Tpl:
      k.push_back({"ring", "filter", "filter facility"});
      k.push_back({"line", "bisector", "its bisector with q"});
      break;
    case Family::Six:
    case Family::Slice:
      k.push_back({"line", "sector-ray", p.family == Family::Six ? "sector side" : "partition side"});
      k.push_back({"line", "sector-bound", "final bound"});
      if (p.family == Family::Slice) k.push_back({"ring", "significant", "significant facility"});
      break;
  }
  k.push_back({"box", "node-read", "node read (" + std::to_string(p.readNodes.size()) + ")"});
  k.push_back({"box", "node-pruned", "node pruned (" + std::to_string(p.prunedNodes.size()) + ")"});
  if (p.boundsMode) {
    k.push_back({"box", "node-bound", "lower-bound node (" + std::to_string(p.boundNodes.size()) +
                                          ")"});
  }
  return k;
}

// The given position is the left end of the label's baseline. Samples are centred 4 px above it,
// near the middle of the letters, and stay within 20 px of width, clear of the label that starts
// at 28. A shape that matches no branch draws nothing and leaves the label alone.
void drawSwatch(SvgCanvas& c, const Key& key, Pixel at) {
  const std::string cls = "key-" + key.cls;
  const double y = at.y - 4;
  if (key.shape == "dot") {
    c.circle({at.x + 10, y}, 2.5, cls);
  } else if (key.shape == "user") {
    c.circle({at.x + 10, y}, 2.4, cls);
  } else if (key.shape == "ring") {
    c.circle({at.x + 10, y}, 5, cls);
  } else if (key.shape == "box" || key.shape == "area") {
    c.rect({at.x + 2, y - 6}, 16, 12, cls);
  } else if (key.shape == "line") {
    c.line({at.x, y}, {at.x + 20, y}, cls);
  } else if (key.shape == "star") {
    std::vector<Pixel> star;
    for (int i = 0; i < 10; ++i) {
      const double r = i % 2 == 0 ? 7 : 3;
      // Ten corners at 36 degree steps alternate between radius 7 and 3. Corner 0 lies at 90
      // degrees, so the first tip points straight up at y - 7; the sine is subtracted because
      // canvas y grows downward.
      const double a = (90 + 36 * i) * 3.141592653589 / 180;
      star.push_back({at.x + 10 + r * std::cos(a), y - r * std::sin(a)});
    }
    c.polygon(star, cls);
  }
}

}  // namespace

void drawLegend(SvgCanvas& canvas, const View& view, const QueryPicture& p, double left,
                double top, const std::vector<std::string>& dataLines) {
  canvas.beginGroup("legend");
  double y = top + 14;
  auto line = [&](const std::string& text, const std::string& cls = "legend-text") {
    canvas.text({left, y}, text, cls);
    y += kLineHeight;
  };
  line(std::string(familyName(p.family)) + ": " + p.algorithmName, "legend-title");
  line("algorithm " + std::to_string(p.algo) + (p.monochromatic ? ", monochromatic" : ", bichromatic") +
       ", k = " + std::to_string(p.k));
  line("query " + std::to_string(p.query) + " at " + location(p.q));
  for (const std::string& text : dataLines) line(text, "legend-small");
  y += kLineHeight / 2;
  line("this query:", "legend-head");
  line("answers: " + count(p.counts.answers));
  line("influence objects: " + count(p.counts.influenceObjects));
  line("candidates: " + count(p.counts.candidates));
  line("facility entries tested: " + count(p.counts.nodeEntries) + " nodes, " +
       count(p.counts.pointEntries) + " points");
  if (p.boundsMode) {
    line("pruning reads (reported: lower bound): " + count(p.counts.pruneReads));
  } else {
    line("pruning reads: " + count(p.counts.pruneReads));
  }
  line("refinement reads: " + count(p.counts.refineReads));
  line("verification reads: " + count(p.counts.verifyReads));
  y += kLineHeight / 2;
  line(std::string(familyName(p.family)) + ":", "legend-head");
  for (const std::string& text : familyLines(p)) line(text);
  y += kLineHeight / 2;
  for (const Key& key : keys(p)) {
    drawSwatch(canvas, key, {left, y});
    canvas.text({left + 28, y}, key.label, "legend-text");
    y += kLineHeight;
  }
  y += kLineHeight / 2;
  line("scale: zoom " + shortNumber(view.zoom()) + "×, 1 unit = " + shortNumber(view.scale()) +
       " px");
  line("window " + shortNumber(view.side()) + " × " + shortNumber(view.side()) + " of the unit");
  line("square, lower left corner " + location(CPoint(view.x0(), view.y0())));
  canvas.endGroup();
}

}  // namespace rknn::draw
