// The Delaunay neighbours of a set of distinct sites, computed with CGAL's exact predicates
// (orientation and in-circle decided exactly on the input doubles), so that no true Voronoi
// neighbour is lost however near to degenerate the sites are. Only this library compiles CGAL;
// everything else sees this header.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "index/voronoi_file.h"

namespace rknn::delaunay {

// For each site (by index into `sites`, which must be pairwise distinct), the indices of
// its neighbours in a Delaunay triangulation of all of them, sorted by direction counter-clockwise
// from the negative x axis (atan2 order). The triangulation's dimension decides:
//   0 sites or 1 site: no edges;
//   all sites collinear: each site's neighbours are the adjacent sites along the line;
//   otherwise: the edges of a Delaunay triangulation (where four or more sites are cocircular,
//   the triangulation's choice of diagonals; every Voronoi neighbour pair is among the edges).
// The neighbour relation is symmetric.
std::vector<std::vector<int32_t>> neighbours(const std::vector<std::pair<double, double>>& sites);

// The whole Voronoi file of a set of facilities: sites, their Delaunay neighbours, the layout in
// blocks of `blockLength` bytes; buildSeconds is the wall time of all of it.
voronoi::Diagram buildDiagram(const std::vector<voronoi::FacilityPoint>& facilities,
                              long blockLength);

}  // namespace rknn::delaunay
