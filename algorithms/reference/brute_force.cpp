// Quadratic reference answers: every candidate is compared with every facility.
#include "algorithms/reference/brute_force.h"

#include <cmath>

#include "geometry/constants.h"

namespace rknn {

namespace {

// Squared distances, like every distance the system compares.
double squaredDistance(double ax, double ay, double bx, double by) {
  const double dx = ax - bx;
  const double dy = ay - by;
  return dx * dx + dy * dy;
}

}  // namespace

std::set<int> bruteForceMonoRkNN(const std::vector<PointRecord>& facilities, double qx,
                                 double qy, int queryFacilityId, int k) {
  std::set<int> answers;
  for (const PointRecord& f : facilities) {
    if (f.id == queryFacilityId) continue;
    if (std::fabs(f.x - qx) < kSamePointTolerance && std::fabs(f.y - qy) < kSamePointTolerance) {
      continue;  // taken for q itself by every filter step
    }
    const double toQuery = squaredDistance(f.x, f.y, qx, qy);
    int closer = 0;
    for (const PointRecord& g : facilities) {
      // Matching is by identifier, not position, so every record sharing f's identifier stays out
      // of the count; f itself would otherwise count at distance 0.
      if (g.id == f.id || g.id == queryFacilityId) continue;
      // Strict, so ties favour f: with f at (0,0), q at (3,4) and g at (5,0), both squares are 25
      // and g is not counted.
      if (squaredDistance(f.x, f.y, g.x, g.y) < toQuery) ++closer;
    }
    // closer is never negative, so a k of 0 or less gives an empty set.
    if (closer < k) answers.insert(f.id);
  }
  return answers;
}

std::set<int> bruteForceBichromaticRkNN(const std::vector<PointRecord>& facilities,
                                        const std::vector<PointRecord>& users, double qx,
                                        double qy, int k) {
  std::set<int> answers;
  for (const PointRecord& u : users) {
    const double toQuery = squaredDistance(u.x, u.y, qx, qy);
    int closer = 0;
    for (const PointRecord& f : facilities) {
      // No identifier is excluded here: a facility at exactly q's coordinates yields the same
      // value as toQuery and so never counts.
      if (squaredDistance(u.x, u.y, f.x, f.y) < toQuery) ++closer;
    }
    if (closer < k) answers.insert(u.id);
  }
  return answers;
}

}  // namespace rknn
