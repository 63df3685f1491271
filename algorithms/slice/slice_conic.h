// The conic verification of SLICE's candidates (rows 27 and 28): the candidates of SLICE's
// filtering, verified as CSD-RkNN verifies its own, so that a sweep can tell the two halves of
// CSD apart: SLICE 5/10 (SLICE candidates, SLICE verification), 27/28 (SLICE candidates, conic
// verification), CSD 25/26 (Voronoi candidates, conic verification).
//
// The verification is geometry/conic_verifier.h's: candidates nearest to q first, each tested
// against q's kNN disk and the foci of the grid cells around it (SLICE has no Voronoi neighbours;
// any decided point is a sound focus), the rest searched by an exact k-th nearest search on the
// facility tree, after which they are foci themselves.
#pragma once

#include <set>
#include <utility>
#include <vector>

#include "geometry/point.h"

namespace slice_detail {

// Verifies `candidates` (identifier and location; distinct identifiers, none excluded) of the
// query at q with k (the query's, not raised), the query's own facility `own` (0: none); mono:
// a candidate is a facility, whose own identifier its radius leaves out. Answers go to `answers`,
// counters to sliceRun().conic; the searches read Ftree as the verification.
void conicVerify(std::vector<std::pair<int, CPoint>>& candidates, const CPoint& q, int k, int own,
                 bool mono, std::set<int>& answers);

}  // namespace slice_detail
