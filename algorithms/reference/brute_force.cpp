// Quadratic reference answers: every candidate is compared with every facility, each distance
// comparison exact on the coordinates as stored.
#include "algorithms/reference/brute_force.h"

#include <cmath>

#include "geometry/constants.h"
#include "geometry/exact_predicates.h"

namespace rknn {

std::set<int> bruteForceMonoRkNN(const std::vector<PointRecord>& facilities, double qx,
                                 double qy, int queryFacilityId, int k) {
  std::set<int> answers;
  for (const PointRecord& f : facilities) {
    if (f.id == queryFacilityId) continue;
    if (std::fabs(f.x - qx) < kSamePointTolerance && std::fabs(f.y - qy) < kSamePointTolerance) {
      continue;  // taken for q itself by every filter step
    }
    int closer = 0;
    for (const PointRecord& g : facilities) {
      if (g.id == f.id || g.id == queryFacilityId) continue;
      if (compareDistance(f.x, f.y, g.x, g.y, qx, qy) < 0) ++closer;
    }
    if (closer < k) answers.insert(f.id);
  }
  return answers;
}

std::set<int> bruteForceBichromaticRkNN(const std::vector<PointRecord>& facilities,
                                        const std::vector<PointRecord>& users, double qx,
                                        double qy, int k) {
  std::set<int> answers;
  for (const PointRecord& u : users) {
    int closer = 0;
    for (const PointRecord& f : facilities) {
      if (compareDistance(u.x, u.y, f.x, f.y, qx, qy) < 0) ++closer;
    }
    if (closer < k) answers.insert(u.id);
  }
  return answers;
}

}  // namespace rknn
