// The facility graph of CSD-RkNN: the facility locations grouped into sites (exactly equal
// coordinates) and triangulated with exact predicates (CGAL's Delaunay triangulation on the
// exact-predicates kernel; a one-dimensional triangulation for collinear sites, none for one
// site). Any Delaunay triangulation is a supergraph of the Voronoi neighbour graph, which is all
// the expansions need. The records are laid out as a paged file would hold them: sites in
// ascending (x, y) order, packed into 4 KB blocks of 28 + 4m + 20g bytes per record, a block
// read being one Voronoi read through the simulated buffer (identifiers from 2^30 on, clear of
// the tree nodes).
#include "algorithms/csd/csd_voronoi.h"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "common/check.h"
#include "index/rtree.h"
#include "run/accounting.h"
#include "run/experiment.h"

namespace rknn::csd {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<int, Kernel>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase>;
using Delaunay = CGAL::Delaunay_triangulation_2<Kernel, Tds>;

constexpr int kBlockBytes = 4096;
constexpr int kFirstBlockId = 1 << 30;

struct Graph {
  const CRTree* tree = nullptr;  // the facility tree it was made for
  std::vector<CPoint> at;        // per site
  std::vector<int> idStart;      // per site + 1: its identifiers in ids
  std::vector<int> ids;
  std::vector<int> neighbourStart;  // per site + 1
  std::vector<Neighbour> neighbours;
  std::vector<int> block;            // per site: the block its record starts in
  std::vector<int> blockCount;       // per site: blocks its record spans
  std::vector<int> siteOf;           // per facility identifier, -1 for none
  long facilities = 0;
  double lo[2] = {0, 0}, hi[2] = {0, 0};
};

Graph& graph() { return ex().state<Graph>(); }

void build(Graph& g) {
  const FacilityTable& table = ex().facilityTable;
  std::vector<int> order;
  for (std::size_t id = 1; id < table.size(); ++id) {
    if (table.find(static_cast<long>(id)) != nullptr) order.push_back(static_cast<int>(id));
  }
  RKNN_CHECK(!order.empty());
  const auto loc = [&](int id) { return *table.find(id); };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const CPoint pa = loc(a), pb = loc(b);
    if (pa.coord[0] != pb.coord[0]) return pa.coord[0] < pb.coord[0];
    return pa.coord[1] < pb.coord[1];
  });
  g = Graph{};
  g.facilities = static_cast<long>(order.size());
  g.siteOf.assign(table.size(), -1);
  g.lo[0] = g.hi[0] = loc(order[0]).coord[0];
  g.lo[1] = g.hi[1] = loc(order[0]).coord[1];
  for (std::size_t i = 0; i < order.size(); ++i) {
    const CPoint p = loc(order[i]);
    if (i == 0 || p.coord[0] != g.at.back().coord[0] || p.coord[1] != g.at.back().coord[1]) {
      g.at.push_back(p);
      g.idStart.push_back(static_cast<int>(g.ids.size()));
    }
    g.ids.push_back(order[i]);  // ascending within a site: the sort is stable on ascending ids
    g.siteOf[static_cast<std::size_t>(order[i])] = static_cast<int>(g.at.size()) - 1;
    for (int a = 0; a < 2; ++a) {
      g.lo[a] = std::min(g.lo[a], p.coord[a]);
      g.hi[a] = std::max(g.hi[a], p.coord[a]);
    }
  }
  const int sites = static_cast<int>(g.at.size());
  g.idStart.push_back(static_cast<int>(g.ids.size()));

  std::vector<std::pair<Kernel::Point_2, int>> points;
  points.reserve(static_cast<std::size_t>(sites));
  for (int s = 0; s < sites; ++s) {
    points.emplace_back(Kernel::Point_2(g.at[s].coord[0], g.at[s].coord[1]), s);
  }
  Delaunay dt;
  dt.insert(points.begin(), points.end());
  std::vector<std::vector<int>> adjacent(static_cast<std::size_t>(sites));
  for (auto e = dt.finite_edges_begin(); e != dt.finite_edges_end(); ++e) {
    const int a = e->first->vertex(Delaunay::cw(e->second))->info();
    const int b = e->first->vertex(Delaunay::ccw(e->second))->info();
    adjacent[static_cast<std::size_t>(a)].push_back(b);
    adjacent[static_cast<std::size_t>(b)].push_back(a);
  }
  int blockNumber = 1, used = 0;
  for (int s = 0; s < sites; ++s) {
    auto& list = adjacent[static_cast<std::size_t>(s)];
    std::sort(list.begin(), list.end());
    g.neighbourStart.push_back(static_cast<int>(g.neighbours.size()));
    for (int t : list) g.neighbours.push_back({t, g.at[static_cast<std::size_t>(t)]});
    const int bytes = 28 + 4 * (g.idStart[s + 1] - g.idStart[s]) + 20 * static_cast<int>(list.size());
    if (used > 0 && used + bytes > kBlockBytes) {
      ++blockNumber;
      used = 0;
    }
    g.block.push_back(blockNumber);
    const int spans = std::max(1, (bytes + kBlockBytes - 1) / kBlockBytes);
    g.blockCount.push_back(spans);
    if (spans > 1) {
      blockNumber += spans;
      used = 0;
    } else {
      used += bytes;
    }
  }
  g.neighbourStart.push_back(static_cast<int>(g.neighbours.size()));
  g.tree = ex().Ftree.get();
}

}  // namespace

void prepareFacilityGraph() {
  Graph& g = graph();
  if (g.tree != ex().Ftree.get() || g.at.empty()) build(g);
}

int siteOfFacility(int id) {
  const Graph& g = graph();
  RKNN_CHECK(id > 0 && static_cast<std::size_t>(id) < g.siteOf.size() && g.siteOf[id] >= 0);
  return g.siteOf[static_cast<std::size_t>(id)];
}

int siteCount() { return static_cast<int>(graph().at.size()); }

long facilityCount() { return graph().facilities; }

void facilityBox(double lo[2], double hi[2]) {
  const Graph& g = graph();
  for (int a = 0; a < 2; ++a) {
    lo[a] = g.lo[a];
    hi[a] = g.hi[a];
  }
}

SiteRecord readSite(int site, Phase phase) {
  const Graph& g = graph();
  const std::size_t s = static_cast<std::size_t>(site);
  for (int b = 0; b < g.blockCount[s]; ++b) {
    switch (phase) {
      case Phase::Prune: ++ex().PRUNE_PHASE_IO; break;
      case Phase::Refine: ++ex().REFINE_PHASE_IO; break;
      case Phase::Verify:
        ++ex().VERIFY_PHASE_IO;
        if (!foundInBuffer(kFirstBlockId + g.block[s] + b)) ++ex().VERIFY_BUFFERED_IO;
        break;
    }
  }
  return {g.at[s],
          std::span<const int>(g.ids.data() + g.idStart[s],
                               static_cast<std::size_t>(g.idStart[s + 1] - g.idStart[s])),
          std::span<const Neighbour>(
              g.neighbours.data() + g.neighbourStart[s],
              static_cast<std::size_t>(g.neighbourStart[s + 1] - g.neighbourStart[s]))};
}

}  // namespace rknn::csd
