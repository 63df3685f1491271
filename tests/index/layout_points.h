// Point sets for the pinned-layout tests, made by the project's own fixed generator and plain
// arithmetic only, so that they never change under the tests' feet.
#pragma once

#include <vector>

#include "tests/support/point_records.h"
#include "tools/lib/random.h"

namespace rknn::testing {

inline std::vector<PointRecord> layoutUniform(int n, std::uint64_t seed) {
  rknn::tools::Xoshiro256 rng(seed);
  std::vector<PointRecord> points;
  for (int i = 1; i <= n; ++i) {
    const double x = rng.unit();
    points.push_back({i, x, rng.unit()});
  }
  return points;
}

// Eight clusters, each point uniform in a 0.05-wide square around its centre.
inline std::vector<PointRecord> layoutClustered(int n, std::uint64_t seed) {
  rknn::tools::Xoshiro256 rng(seed);
  double centres[8][2];
  for (auto& c : centres) {
    c[0] = 0.05 + 0.9 * rng.unit();
    c[1] = 0.05 + 0.9 * rng.unit();
  }
  std::vector<PointRecord> points;
  for (int i = 1; i <= n; ++i) {
    const auto& c = centres[rng.next() % 8];
    const double x = c[0] + 0.05 * (rng.unit() - 0.5);
    points.push_back({i, x, c[1] + 0.05 * (rng.unit() - 0.5)});
  }
  return points;
}

}  // namespace rknn::testing
