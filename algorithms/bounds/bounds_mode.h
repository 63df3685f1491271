// The theoretical bounds mode (algorithm 20): for each query the true bichromatic answers are
// found with InfZone, then the facility-tree nodes that any correct verification of those answers
// must read are counted. The report shows that lower bound in place of the pruning reads.
#pragma once

#include <memory>
#include <vector>

#include "geometry/point.h"
#include "run/experiment.h"

// What the bounds mode keeps in the experiment.
struct BoundsRunState {
  // The answer locations of the current query, which InfZone collects for it; emptied (the
  // points released) before every query. Only which locations are present matters.
  std::vector<std::unique_ptr<CPoint>> RkNN_Points;
};
inline BoundsRunState& boundsRun() { return ex().state<BoundsRunState>(); }

// One query of the bounds mode: runs INFZONE_BRNN collecting the answers' locations into
// RkNN_Points, then assigns the lower bounds to PRUNE_PHASE_IO (running total over the queries)
// and REFINE_PHASE_IO (0).
void THEORETICAL_BOUNDS(int q);

// Counts into LOWER_FACILITY_IO (and FACILITY_TREE_IO) every facility-tree node whose rectangle
// reaches into the open disk around some answer of RkNN_Points through q; returns the running
// total LOWER_FACILITY_IO.
int getLowerFacilityIO(int q);
