// Reference answers computed straight from the definition of a reverse k-nearest-neighbour query:
// a point p is an answer of q when fewer than k facilities lie strictly closer to p than q does,
// every "closer" decided exactly on the stored doubles (geometry/exact_predicates.h).
// Every algorithm number is checked against it, per query.
#pragma once

#include <set>
#include <vector>

#include "algorithms/reference/point_record.h"

namespace rknn {

// Monochromatic reference: facilities f (f.id != queryFacilityId) for which fewer than k
// facilities other than f itself and other than the query's own facility queryFacilityId lie
// strictly closer to f than q does. queryFacilityId 0 means q is not a facility.
//
// One rule departs from the bare definition, because every monochromatic algorithm shares it: a
// facility that lies within 1e-7 of q on both axes (CPoint::isSame) is taken for the query's own
// facility and never offered by the filter step, so it is never an answer, although it can be one
// by the definition. Only duplicate or near-duplicate locations meet it.
std::set<int> bruteForceMonoRkNN(const std::vector<PointRecord>& facilities, double qx,
                                 double qy, int queryFacilityId, int k);

// Bichromatic reference: users u for which fewer than k facilities lie strictly closer to u
// than q does.
std::set<int> bruteForceBichromaticRkNN(const std::vector<PointRecord>& facilities,
                                        const std::vector<PointRecord>& users, double qx,
                                        double qy, int k);

}  // namespace rknn
