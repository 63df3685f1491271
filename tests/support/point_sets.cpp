// The generators behind the test point sets.
#include "tests/support/point_sets.h"

#include <cstddef>

namespace rknn::testing {

// Turns a seed into repeatable point sets: an integer state advances by a fixed step with wrapping
// 64-bit arithmetic, its mixed value becomes a unit double, and the generators build records
// numbered from 1. The order of draws is part of the result, so an added or swapped draw changes
// the points a seed gives.
std::uint64_t SplitMix64::next() {
  std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

double SplitMix64::nextUnit() {
  // Keeping the top 53 bits makes the conversion exact and the result at least 0 and below 1.
  return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);  // 2^-53
}

std::vector<PointRecord> uniformPoints(int n, unsigned seed) {
  SplitMix64 random(seed);
  std::vector<PointRecord> points;
  // A negative n would become a huge size_t; here it gives an empty set.
  points.reserve(static_cast<size_t>(n > 0 ? n : 0));
  for (int id = 1; id <= n; ++id) {
    const double x = random.nextUnit();
    const double y = random.nextUnit();
    points.push_back({id, x, y});
  }
  return points;
}

namespace {

// Folds a coordinate that left the unit square back into it.
double reflectIntoUnit(double c) {
  // For example, -0.03 becomes 0.03 and 1.04 becomes 0.96.
  if (c < 0) c = -c;
  if (c > 1) c = 2 - c;
  return c < 0 ? 0 : (c > 1 ? 1 : c);
}

}  // namespace

std::vector<PointRecord> clusteredPoints(int n, unsigned seed) {
  // The changed seed separates this stream from uniformPoints called with the same seed.
  SplitMix64 random(seed ^ 0xC1u);
  const int clusters = n < 8 ? (n > 0 ? n : 1) : 8;
  struct Centre {
    double x, y, spread;
  };
  std::vector<Centre> centres;
  for (int c = 0; c < clusters; ++c) {
    const double x = 0.1 + 0.8 * random.nextUnit();
    const double y = 0.1 + 0.8 * random.nextUnit();
    // Offsets stay within 0.08 of a centre.
    const double spread = 0.02 + 0.06 * random.nextUnit();
    centres.push_back({x, y, spread});
  }
  std::vector<PointRecord> points;
  points.reserve(static_cast<size_t>(n > 0 ? n : 0));
  for (int id = 1; id <= n; ++id) {
    const Centre& c = centres[random.next() % centres.size()];
    // A sum of two uniforms: a triangular offset, dense at the centre.
    const double dx = (random.nextUnit() + random.nextUnit() - 1) * c.spread;
    const double dy = (random.nextUnit() + random.nextUnit() - 1) * c.spread;
    points.push_back({id, reflectIntoUnit(c.x + dx), reflectIntoUnit(c.y + dy)});
  }
  return points;
}

}  // namespace rknn::testing
