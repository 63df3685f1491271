// CGAL's Delaunay_triangulation_2 on the exact-predicates, inexact-constructions kernel: every
// predicate it evaluates is exact, and it constructs nothing we read.
#include "index/delaunay/delaunay.h"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace rknn::delaunay {

namespace {

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<int32_t, Kernel>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase>;
using Triangulation = CGAL::Delaunay_triangulation_2<Kernel, Tds>;

}  // namespace

std::vector<std::vector<int32_t>> neighbours(const std::vector<std::pair<double, double>>& sites) {
  const std::size_t n = sites.size();
  std::vector<std::vector<int32_t>> out(n);
  if (n < 2) return out;
  std::vector<std::pair<Kernel::Point_2, int32_t>> points;
  points.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    points.emplace_back(Kernel::Point_2(sites[i].first, sites[i].second), static_cast<int32_t>(i));
  }
  // The range insertion sorts spatially first, which makes the build O(n log n) in practice.
  Triangulation t(points.begin(), points.end());
  // Every edge of the triangulation, finite ones only. In dimension 1 an edge is the face (f, 2)
  // whose vertices 0 and 1 are its ends, which ccw(2) = 0 and cw(2) = 1 give as well.
  for (auto e = t.finite_edges_begin(); e != t.finite_edges_end(); ++e) {
    const int32_t a = e->first->vertex(Triangulation::ccw(e->second))->info();
    const int32_t b = e->first->vertex(Triangulation::cw(e->second))->info();
    out[static_cast<std::size_t>(a)].push_back(b);
    out[static_cast<std::size_t>(b)].push_back(a);
  }
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<int32_t>& list = out[i];
    const double x = sites[i].first, y = sites[i].second;
    auto angle = [&](int32_t j) {
      return std::atan2(sites[static_cast<std::size_t>(j)].second - y,
                        sites[static_cast<std::size_t>(j)].first - x);
    };
    std::sort(list.begin(), list.end(), [&](int32_t a, int32_t b) {
      const double aa = angle(a), ab = angle(b);
      return aa != ab ? aa < ab : a < b;
    });
  }
  return out;
}

voronoi::Diagram buildDiagram(const std::vector<voronoi::FacilityPoint>& facilities,
                              long blockLength) {
  const auto started = std::chrono::steady_clock::now();
  const uint64_t print = voronoi::facilityFingerprint(facilities);
  voronoi::SiteSet sites = voronoi::groupSites(facilities);
  std::vector<std::pair<double, double>> locations(sites.x.size());
  for (std::size_t i = 0; i < locations.size(); ++i) locations[i] = {sites.x[i], sites.y[i]};
  const std::vector<std::vector<int32_t>> lists = neighbours(locations);
  locations = {};
  voronoi::Diagram d = voronoi::layOut(std::move(sites), lists, blockLength, print, 0);
  d.buildSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return d;
}

}  // namespace rknn::delaunay
