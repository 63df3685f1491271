// rknn_draw in process: the query observer changes no counter and no answer, it reports every
// node the pruning phase reads or discards, and the picture holds exactly what the algorithm's own
// record held before resetQuery (polygon vertices, hull points, partitions, significant and filter
// facilities, answers), down to the marks of the SVG.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/slice/slice.h"
#include "run/experiment.h"
#include "run/pruning_trace.h"
#include "run/query_record.h"
#include "tests/support/point_sets.h"
#include "tests/support/run_fixture.h"
#include "tools/draw/query_capture.h"
#include "tools/draw/render.h"
#include "tools/draw/svg_canvas.h"
#include "tools/draw/view.h"

namespace rknn::testing {
namespace {

using draw::Family;
using draw::QueryPicture;

const int kAlgorithms[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12, 14,
                           15, 16, 20, 21, 22, 23, 24, 25, 26, 27, 28};
constexpr int kQuery = 4;

RunSetup smallRun(int algo) {
  RunSetup s;
  s.facilities = uniformPoints(200, 71);
  s.users = uniformPoints(300, 72);
  s.numQ = 6;
  s.k = 3;
  s.algoNum = algo;
  s.pNum = 8;
  s.blockLength = 0;  // node capacity 2: many nodes, so that pruning has something to prune
  return s;
}

// Every counter the report prints from, and the answers.
struct Outcome {
  std::vector<double> counters;
  std::set<int> answers;
  bool operator==(const Outcome&) const = default;
};

Outcome outcomeOf(int q) {
  return {{double(ex().PRUNE_PHASE_IO), double(ex().REFINE_PHASE_IO), double(ex().VERIFY_PHASE_IO),
           double(ex().VERIFY_BUFFERED_IO), double(ex().FACILITY_TREE_IO),
           double(ex().USER_TREE_IO), double(ex().EntryPrune_Node_Facility),
           double(ex().EntryPrune_Point_Facility), double(ex().EntryPrune_Node_User),
           double(ex().EntryPrune_Point_User), double(ex().num_infObj), ex().UCandidates,
           double(ex().TPL_OLD_NEW_NODE), double(ex().TPL_OLD_NEW_POINT),
           double(ex().TPL_NEW_OLD_NODE), double(ex().TPL_NEW_OLD_POINT),
           double(ex().LOWER_FACILITY_IO), double(sliceRun().num_of_points_minList)},
          ex().queryTable[q]->rknnSet};
}

// What the record of the query held at the first hand-over, counted straight from it.
struct RecordCounts {
  int handOvers = 0;
  std::size_t polygon = 0;     // InfZone polygon vertices, FINCH hull points
  std::size_t partitions = 0;
  std::size_t boundedSectors = 0;
  std::set<std::pair<double, double>> significant;  // SLICE, reflections left out
  std::size_t filters = 0;     // TPL filter facilities
};

class DrawCapture : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override { resetRunState(); }
};

std::size_t countOf(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

// The number of "x,y" pairs in the points attribute of the first polygon of class `cls`.
std::size_t polygonVertices(const std::string& svg, const std::string& cls) {
  const std::size_t at = svg.find("class=\"" + cls + "\"");
  if (at == std::string::npos) return 0;
  const std::size_t start = svg.rfind("points=\"", at);
  const std::size_t end = svg.find('"', start + 8);
  return countOf(svg.substr(start, end - start), ",");
}

TEST_P(DrawCapture, TraceChangesNothingAndPictureHoldsTheRecordsState) {
  const int algo = GetParam();
  ex().TPL_COMPARE = true;

  // A plain run, as the query program makes it.
  setUpRun(smallRun(algo));
  ex().TPL_COMPARE = true;
  runQuery(kQuery);
  const Outcome plain = outcomeOf(kQuery);

  // The same query observed: counters and answers stay, and the record is complete when handed.
  setUpRun(smallRun(algo));
  ex().TPL_COMPARE = true;
  PruningTrace trace;
  RecordCounts seen;
  trace.recordReady = [&](int q) {
    ASSERT_EQ(q, kQuery);
    if (seen.handOvers++ > 0) return;
    const queryInfo& r = *ex().queryTable[q];
    seen.polygon = r.hullPoints.empty() ? r.polygon.size() : r.hullPoints.size();
    seen.partitions = r.partitions.size();
    for (const partitionInfo& p : r.partitions) {
      if (!p.upperArcs.empty() && *p.upperArcs.rbegin() < 100) ++seen.boundedSectors;
      for (const auto& m : p.minList) {
        if (m->objID > 0) seen.significant.insert({m->loc->coord[0], m->loc->coord[1]});
      }
    }
    for (const auto& f : r.infList) seen.filters += f->objID > 0 ? 1 : 0;
  };
  ex().pruningTrace = &trace;
  runQuery(kQuery);
  ex().pruningTrace = nullptr;
  EXPECT_EQ(outcomeOf(kQuery), plain) << "algorithm " << algo;
  ASSERT_GE(seen.handOvers, 1);

  Family family;
  ASSERT_TRUE(draw::familyOf(algo, &family));
  // Every node entry taken from the heap is either read or discarded, where the walk tests each
  // one once (TPL also tests entries as they are inserted, and may skip the test).
  // RdNN descends the user tree in the bichromatic form, and counts every read as refinement.
  const bool rdnnBi = family == Family::Rdnn && findAlgorithm(algo)->kind == AlgorithmKind::Bi;
  if (family != Family::Tpl && findAlgorithm(algo)->kind != AlgorithmKind::Bound) {
    EXPECT_EQ(trace.readNodes.size() + trace.prunedNodes.size(),
              static_cast<std::size_t>(rdnnBi ? ex().EntryPrune_Node_User
                                              : ex().EntryPrune_Node_Facility));
  }
  if (family == Family::Rdnn) {
    EXPECT_EQ(trace.readNodes.size(), static_cast<std::size_t>(ex().REFINE_PHASE_IO));
  }
  // The walks that do not consult the simulated buffer count every read.
  if (family == Family::Tpl || family == Family::Slice || algo == 4 || algo == 9) {
    EXPECT_EQ(trace.readNodes.size(), static_cast<std::size_t>(ex().PRUNE_PHASE_IO));
  }
  // The Voronoi family reads the facility tree only to find a free location's nearest site; its
  // pruning is by sectors over the Voronoi file (drawn below).
  // CSD-RkNN reads it only for that too.
  if (family != Family::Voronoi && family != Family::Csd) {
    EXPECT_FALSE(trace.prunedNodes.empty()) << "a data set too small to show pruning";
  }
  if (algo == 20) {
    EXPECT_EQ(trace.boundNodes.size(), static_cast<std::size_t>(ex().LOWER_FACILITY_IO));
  } else {
    EXPECT_TRUE(trace.boundNodes.empty());
  }

  // The capture on a fresh run: the same state, the same counts.
  setUpRun(smallRun(algo));
  ex().TPL_COMPARE = true;
  const QueryPicture picture = draw::captureQuery(kQuery, 3);
  EXPECT_EQ(ex().pruningTrace, nullptr);
  EXPECT_EQ(picture.counts.answers, static_cast<int>(plain.answers.size()));
  EXPECT_EQ(picture.answers.size(), plain.answers.size());
  EXPECT_EQ(picture.counts.pruneReads, static_cast<int>(plain.counters[0]));
  EXPECT_EQ(picture.readNodes.size(), trace.readNodes.size());
  EXPECT_EQ(picture.prunedNodes.size(), trace.prunedNodes.size());
  EXPECT_EQ(picture.monochromatic, picture.users.empty());

  const std::string svg = draw::renderPicture(picture, 1, {"test data"});
  EXPECT_EQ(countOf(svg, "class=\"answer\""), plain.answers.size());
  EXPECT_EQ(countOf(svg, "class=\"query\""), 1u);
  switch (family) {
    case Family::InfZone:
      ASSERT_GT(seen.polygon, 2u);
      EXPECT_EQ(picture.zonePolygon.size(), seen.polygon);
      EXPECT_EQ(polygonVertices(svg, "zone"), seen.polygon);
      EXPECT_EQ(countOf(svg, "class=\"zone-vertex\""), seen.polygon);
      break;
    case Family::Finch:
      ASSERT_GT(seen.polygon, 2u);
      EXPECT_EQ(picture.hull.size(), seen.polygon);
      EXPECT_EQ(polygonVertices(svg, "hull"), seen.polygon);
      break;
    case Family::Six:
      EXPECT_EQ(seen.partitions, 6u);
      EXPECT_EQ(countOf(svg, "class=\"sector-ray\""), 6u);
      EXPECT_EQ(countOf(svg, "class=\"sector-bound\""), seen.boundedSectors);
      break;
    case Family::Slice:
      EXPECT_EQ(seen.partitions, 8u);
      EXPECT_EQ(countOf(svg, "class=\"sector-ray\""), 8u);
      EXPECT_EQ(countOf(svg, "class=\"sector-bound\""), 8u);
      ASSERT_FALSE(seen.significant.empty());
      EXPECT_EQ(countOf(svg, "class=\"significant\""), seen.significant.size());
      break;
    case Family::Rdnn:
      ASSERT_FALSE(picture.disks.empty());
      EXPECT_EQ(picture.disks.size(), plain.answers.size());
      EXPECT_EQ(countOf(svg, "class=\"rdnn-disk\""), plain.answers.size());
      for (const draw::Disk& d : picture.disks) {
        EXPECT_LE(d.centre.getDist(&picture.q), d.squaredRadius) << "a disk that misses q";
      }
      break;
    case Family::Voronoi: {
      // The filter popped more than the candidates it kept, expanding along Delaunay edges; every
      // answer was a candidate.
      ASSERT_GT(picture.sitesPopped, 1);
      EXPECT_GE(picture.delaunayEdges.size(), static_cast<std::size_t>(picture.sitesPopped - 1));
      EXPECT_EQ(countOf(svg, "class=\"delaunay\""), picture.delaunayEdges.size());
      EXPECT_EQ(countOf(svg, "class=\"sector-ray\""), 6u);
      if (!picture.monochromatic) {
        EXPECT_EQ(static_cast<double>(picture.candidates.size()), picture.counts.candidates);
      }
      for (const CPoint& a : picture.answers) {
        EXPECT_NE(std::find_if(picture.candidates.begin(), picture.candidates.end(),
                               [&](const CPoint& c) {
                                 return c.coord[0] == a.coord[0] && c.coord[1] == a.coord[1];
                               }),
                  picture.candidates.end())
            << "an answer that was no candidate";
      }
      break;
    }
    // ---- CSD-RkNN ----
    case Family::Csd: {
      // Every candidate is drawn once with how it was settled, every focus with its conic (a
      // hyperbola branch only where the focus is not beyond q's bisector by its radius), and
      // the searched candidates are exactly the foci.
      ASSERT_GT(picture.sitesPopped, 1);
      std::size_t searched = 0, positive = 0;
      for (const draw::SettledCandidate& c : picture.settled) {
        searched += c.how == conic::Settled::Searched ? 1 : 0;
      }
      for (const draw::ConicFocus& f : picture.foci) positive += f.positive ? 1 : 0;
      ASSERT_FALSE(picture.settled.empty());
      EXPECT_EQ(searched, picture.foci.size());
      EXPECT_EQ(countOf(svg, "class=\"csd-ellipse\""), positive);
      EXPECT_LE(countOf(svg, "class=\"csd-hyperbola\""), picture.foci.size() - positive);
      EXPECT_EQ(countOf(svg, "class=\"csd-knn-disk\""), 1u);
      EXPECT_EQ(countOf(svg, "class=\"csd-searched\""), searched);
      for (const CPoint& a : picture.answers) {
        EXPECT_NE(std::find_if(picture.settled.begin(), picture.settled.end(),
                               [&](const draw::SettledCandidate& c) {
                                 return c.answer && c.at.coord[0] == a.coord[0] &&
                                        c.at.coord[1] == a.coord[1];
                               }),
                  picture.settled.end())
            << "an answer that was no settled candidate";
      }
      break;
    }
    // ---- end of CSD-RkNN ----
    case Family::Tpl:
      ASSERT_GT(seen.filters, 0u);
      EXPECT_EQ(picture.filters.size(), seen.filters);
      EXPECT_EQ(countOf(svg, "class=\"filter\""), seen.filters);
      // Every bisector of a facility inside the square crosses the square.
      EXPECT_EQ(countOf(svg, "class=\"bisector\""), seen.filters);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryDrivenAlgorithm, DrawCapture, ::testing::ValuesIn(kAlgorithms),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "algo" + std::to_string(info.param);
                         });

TEST(SvgCanvas, EscapesTextAndAttributesAndDropsForbiddenControls) {
  EXPECT_EQ(draw::escapeXml("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c&apos;");
  EXPECT_EQ(draw::escapeXml(std::string("x\x01y\tz")), "xy\tz");
  EXPECT_EQ(draw::escapeXml("µ°×"), "µ°×");  // UTF-8 passes unchanged

  draw::SvgCanvas canvas(100, 50);
  canvas.text({1, 2}, "<&>", "legend-text");
  canvas.path("M 0 0 L \"1\" 1", "p");
  const std::string svg = canvas.str();
  EXPECT_NE(svg.find(">&lt;&amp;&gt;</text>"), std::string::npos);
  EXPECT_NE(svg.find("d=\"M 0 0 L &quot;1&quot; 1\""), std::string::npos);
  EXPECT_NE(svg.find("viewBox=\"0 0 100.00 50.00\""), std::string::npos);
}

TEST(DrawView, KeepsTheWindowSquareInsideTheUnitSquareWithYUp) {
  // Zoom 4 around a point near the lower left corner: the window moves to stay in the square.
  const draw::View v = draw::View::around(0.05, 0.9, 4, 10, 20, 400);
  EXPECT_DOUBLE_EQ(v.side(), 0.25);
  EXPECT_DOUBLE_EQ(v.x0(), 0);
  EXPECT_DOUBLE_EQ(v.y0(), 0.75);
  // y up: the window's top edge is the plot's top; one unit is as long across as up.
  EXPECT_DOUBLE_EQ(v.toPixel(0, 1).y, 20);
  EXPECT_DOUBLE_EQ(v.toPixel(0, 0.75).y, 420);
  EXPECT_DOUBLE_EQ(v.toPixel(0.25, 1).x - v.toPixel(0, 1).x,
                   v.toPixel(0, 0.75).y - v.toPixel(0, 1).y);
  // Centred on q where there is room; zoom 1 is the whole square.
  const draw::View c = draw::View::around(0.5, 0.5, 10, 0, 0, 100);
  EXPECT_DOUBLE_EQ(c.x0(), 0.45);
  EXPECT_DOUBLE_EQ(draw::View::around(0.3, 0.7, 1, 0, 0, 100).x0(), 0);
}

// Without --zoom the window fits what the algorithm computed: every vertex of the zone, every read
// node and every answer inside, with a margin, and no wider than it needs to be.
TEST(DrawView, FitsWhatTheAlgorithmComputed) {
  draw::QueryPicture p;
  p.q = CPoint(0.5, 0.5);
  p.zonePolygon = {CPoint(0.45, 0.48), CPoint(0.55, 0.5), CPoint(0.5, 0.53)};
  p.answers = {CPoint(0.52, 0.51)};
  const auto inside = [](const draw::View& v, double x, double y) {
    return x >= v.x0() && x <= v.x0() + v.side() && y >= v.y0() && y <= v.y0() + v.side();
  };
  draw::View v = draw::View::fitting(p, 0, 0, 100);
  EXPECT_NEAR(v.side(), 1.2 * 0.1, 1e-12);
  for (const CPoint& c : p.zonePolygon) EXPECT_TRUE(inside(v, c.coord[0], c.coord[1]));

  // A read node widens it; the loaded root (the whole plane) does not.
  const double low[2] = {0.2, 0.3}, high[2] = {0.6, 0.5};
  const double planeLow[2] = {-1e300, -1e300}, planeHigh[2] = {1e300, 1e300};
  p.readNodes = {CRectangle(low, high), CRectangle(planeLow, planeHigh)};
  v = draw::View::fitting(p, 0, 0, 100);
  EXPECT_NEAR(v.side(), 1.2 * 0.4, 1e-12);
  EXPECT_TRUE(inside(v, 0.2, 0.3) && inside(v, 0.6, 0.53));

  // A bounded sector's arc reaches out to its bound; past the square's edge it is cut there.
  draw::QueryPicture sector;
  sector.q = CPoint(0.9, 0.5);
  sector.sectors = {draw::Sector{0, 90, true, 0.01, {}, 0}};
  v = draw::View::fitting(sector, 0, 0, 100);
  EXPECT_NEAR(v.side(), 1.2 * 0.1, 1e-12);
  EXPECT_TRUE(inside(v, 0.9, 0.6) && inside(v, 1.0, 0.5));
  EXPECT_LE(v.x0() + v.side(), 1.0);

  // A query with nothing around it still gets a window, no narrower than the largest zoom.
  draw::QueryPicture alone;
  alone.q = CPoint(0.3, 0.3);
  EXPECT_DOUBLE_EQ(draw::View::fitting(alone, 0, 0, 100).side(), 1 / draw::View::kMaxZoom);
}

}  // namespace
}  // namespace rknn::testing
