// Reference answers computed straight from the definition of a reverse k-nearest-neighbour query,
// for checking every algorithm on small data sets.
#pragma once

#include <set>
#include <vector>

#include "tests/support/point_records.h"

namespace rknn::testing {

// Monochromatic reference: facilities f (f.id != queryFacilityId) for which fewer than k
// facilities other than f itself and other than the query's own facility queryFacilityId lie
// strictly closer to f than q does. queryFacilityId 0 means q is not a facility.
std::set<int> bruteForceMonoRkNN(const std::vector<PointRecord>& facilities, double qx,
                                 double qy, int queryFacilityId, int k);

// Bichromatic reference: users u for which fewer than k facilities lie strictly closer to u
// than q does.
std::set<int> bruteForceBichromaticRkNN(const std::vector<PointRecord>& facilities,
                                        const std::vector<PointRecord>& users, double qx,
                                        double qy, int k);

}  // namespace rknn::testing
