// The data sets every algorithm number must answer exactly as the brute-force reference does:
// general-position sets and the hard cases real data is made of (repeated locations, users on
// facilities, points on the sides and corners of the unit square, lattice points with many equal
// distances, in binary and in decimal). Each is small, so that every algorithm can run on all of them in the suite.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/point_records.h"

namespace rknn::testing {

struct AgreementSet {
  std::string name;
  std::vector<PointRecord> facilities;  // ids 1..n
  std::vector<PointRecord> users;       // ids 1..m
  // Explicit query locations (the "out" source): set-specific ones, then every corner and points
  // exactly on each side of the unit square.
  std::vector<std::pair<double, double>> outQueries;
};

// Every set, in a fixed order.
const std::vector<AgreementSet>& agreementSets();

// The set called `name`; stops at a consistency check for an unknown name.
const AgreementSet& agreementSet(const std::string& name);

}  // namespace rknn::testing
