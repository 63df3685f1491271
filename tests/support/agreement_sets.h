// The data sets every algorithm number must answer exactly as the brute-force reference does:
// general-position sets and the hard cases real data is made of (repeated locations, users on
// facilities, points on the sides and corners of the unit square, lattice points with many equal
// distances, in binary and in decimal; facilities all on one line). Each is small, so that every
// algorithm can run on all of them in the suite.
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

// Every set of agreementSets() shrunk toward the corner (0, 0) by 2^-10, 2^-20 and 2^-30 (exact,
// so the answers are those of the unshrunk set), and shrunk by 2^-20 and moved to the centre of
// the square and onto its bottom side: points a few 1e-7 to 1e-9 apart everywhere.
const std::vector<AgreementSet>& scaledAgreementSets();

// The set called `name` (of either list); stops at a consistency check for an unknown name.
const AgreementSet& agreementSet(const std::string& name);

}  // namespace rknn::testing
