// What CSD-RkNN reads of the facilities' Voronoi neighbourhood: the sites (distinct facility
// locations, each with the identifiers there) and their Delaunay neighbours, read record by
// record, each record read counted as a Voronoi block read through the simulated buffer.
#pragma once

#include <cstdint>
#include <span>

#include "geometry/point.h"

namespace rknn::csd {

struct Neighbour {
  int site;
  CPoint at;
};

// A site's record as the expansions read it (borrowed from the graph).
struct SiteRecord {
  CPoint at;
  std::span<const int> ids;  // ascending
  std::span<const Neighbour> neighbours;
};

// Makes the experiment's facility graph ready for the run, unless it is: its making is not
// charged to any query.
void prepareFacilityGraph();

// The site of facility `id` (which must exist).
int siteOfFacility(int id);

// The number of sites.
int siteCount();

// The number of facility identifiers in the graph.
long facilityCount();

// The bounding box of the facility locations.
void facilityBox(double lo[2], double hi[2]);

// The phase a read is charged to.
enum class Phase { Prune, Refine, Verify };

// Reads the record of `site`, one Voronoi block read per block it spans, charged to the phase's
// counter; in the verification, as the facility-tree searches do, a block the simulated buffer
// misses is also a buffered read.
SiteRecord readSite(int site, Phase phase);

}  // namespace rknn::csd
