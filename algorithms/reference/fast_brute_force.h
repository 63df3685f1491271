// The brute-force reference for many queries over the same point sets: every point's distances to
// its nearest facilities are found once, so that each query only compares one distance per point.
// The answer sets are exactly those of bruteForceMonoRkNN and bruteForceBichromaticRkNN: the
// rounded k-th distance decides a point only when it is clear of q's distance by more than the
// rounding can move either; otherwise that point is counted exactly, facility by facility.
#pragma once

#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "algorithms/reference/point_record.h"

namespace rknn {

// Bichromatic answers for a fixed k: a user u answers q when fewer than k facilities lie strictly
// closer to u than q, that is when u's k-th smallest facility distance (duplicates counted) is
// not smaller than u's distance to q.
class BichromaticBruteForce {
 public:
  BichromaticBruteForce(const std::vector<PointRecord>& facilities, std::vector<PointRecord> users,
                        int k);

  // The same set as bruteForceBichromaticRkNN(facilities, users, qx, qy, k).
  std::set<int> answers(double qx, double qy) const;

 private:
  std::vector<PointRecord> m_facilities;
  std::vector<PointRecord> m_users;
  // Squared distance from user i to its k-th nearest facility; +infinity with fewer than k.
  std::vector<double> m_kthDistance;
  int m_k;
};

// Monochromatic answers for a fixed k, with the query's own facility and the 1e-7 rule exactly as
// bruteForceMonoRkNN states them.
class MonochromaticBruteForce {
 public:
  MonochromaticBruteForce(std::vector<PointRecord> facilities, int k);

  // The same set as bruteForceMonoRkNN(facilities, qx, qy, queryFacilityId, k).
  std::set<int> answers(double qx, double qy, int queryFacilityId) const;

 private:
  std::vector<PointRecord> m_facilities;
  int m_k;
  // Leaving the query's own facility out of a count removes at most as many facilities as share
  // its identifier: one, unless identifiers repeat.
  int m_maxSharedId = 1;
  // Per facility, the (k)-th to (k + m_maxSharedId)-th smallest squared distances to the other
  // facilities (those with another identifier), ascending; +infinity where there are too few.
  std::vector<double> m_nearest;
  // (identifier, index into m_facilities), sorted, to find the query's own facility.
  std::vector<std::pair<int, std::size_t>> m_byId;
};

}  // namespace rknn
