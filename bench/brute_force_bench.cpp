// The fast brute-force reference at the size rknn_verify must handle: 100,000 facilities,
// 100,000 users, 100 queries, for k 1, 10 and 100, bichromatic and monochromatic. Each iteration
// covers the whole verification work: the nearest-distance precomputation and every query. The
// quadratic reference is timed on one query of a small set, to show the gap.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "algorithms/reference/brute_force.h"
#include "algorithms/reference/fast_brute_force.h"

namespace {

constexpr int kQueries = 100;

std::vector<rknn::PointRecord> uniform(int n, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<rknn::PointRecord> points;
  points.reserve(static_cast<std::size_t>(n));
  for (int id = 1; id <= n; ++id) points.push_back({id, u(gen), u(gen)});
  return points;
}

void BM_FastBichromatic(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int k = static_cast<int>(state.range(1));
  const std::vector<rknn::PointRecord> facilities = uniform(n, 1), users = uniform(n, 2);
  std::size_t answers = 0;
  for (auto _ : state) {
    const rknn::BichromaticBruteForce reference(facilities, users, k);
    for (int q = 0; q < kQueries; ++q) {
      answers += reference.answers(facilities[q].x, facilities[q].y).size();
    }
  }
  benchmark::DoNotOptimize(answers);
}
BENCHMARK(BM_FastBichromatic)
    ->Args({100'000, 1})
    ->Args({100'000, 10})
    ->Args({100'000, 100})
    ->Unit(benchmark::kMillisecond);

void BM_FastMonochromatic(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int k = static_cast<int>(state.range(1));
  const std::vector<rknn::PointRecord> facilities = uniform(n, 1);
  std::size_t answers = 0;
  for (auto _ : state) {
    const rknn::MonochromaticBruteForce reference(facilities, k);
    for (int q = 0; q < kQueries; ++q) {
      const rknn::PointRecord& f = facilities[q];
      answers += reference.answers(f.x, f.y, f.id).size();
    }
  }
  benchmark::DoNotOptimize(answers);
}
BENCHMARK(BM_FastMonochromatic)
    ->Args({100'000, 1})
    ->Args({100'000, 10})
    ->Args({100'000, 100})
    ->Unit(benchmark::kMillisecond);

// One query of the quadratic reference on 10,000 x 10,000 points (a hundredth of the size above
// per side): it scans every facility for every user.
void BM_QuadraticBichromaticOneQuery(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<rknn::PointRecord> facilities = uniform(n, 1), users = uniform(n, 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        rknn::bruteForceBichromaticRkNN(facilities, users, facilities[0].x, facilities[0].y, 10));
  }
}
BENCHMARK(BM_QuadraticBichromaticOneQuery)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
