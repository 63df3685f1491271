// Deterministic point sets in the unit square for tests and benchmarks. They come from a small
// generator of our own, so the same seed gives the same points on every platform and library.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/point_records.h"

namespace rknn::testing {

// SplitMix64: tiny, fast and fully specified, which is all a test data generator needs.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : m_state(seed) {}
  std::uint64_t next();
  // Uniform in [0, 1), with 53 random bits.
  double nextUnit();

 private:
  std::uint64_t m_state;
};

// Deterministic point sets in the unit square, ids 1..n.
std::vector<PointRecord> uniformPoints(int n, unsigned seed);
// Points around a few centres (at most 8), every coordinate inside [0, 1].
std::vector<PointRecord> clusteredPoints(int n, unsigned seed);

}  // namespace rknn::testing
