// The best-first heap against std::priority_queue (as a min-heap of (key, data) pairs):
// insertion and removal of a thousand and of a million random keys, and a best-first style
// interleaving (pop one, push up to four larger keys) over a million keys.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <queue>
#include <random>
#include <utility>
#include <vector>

#include "index/heap.h"

namespace {

// Times two heaps on identical work: each CHeap benchmark has a standard-queue twin with the same
// loop, so their figures can be compared pair by pair. All four draw on one shared key vector,
// filled before the timed loop starts. Popped keys are summed and the sum handed to DoNotOptimize,
// which keeps the work from being optimized away.
constexpr std::size_t kKeys = 1'000'000;

const std::vector<double>& randomKeys() {
  // Built on the first call and reused afterwards; the fixed seed gives both heaps the same keys
  // in the same order.
  static const std::vector<double> keys = [] {
    std::mt19937_64 gen(42);
    std::uniform_real_distribution<double> u(0, 2);
    std::vector<double> k(kKeys);
    for (double& x : k) x = u(gen);
    return k;
  }();
  return keys;
}

// The index itself becomes the pointer value, so entries carry distinct data without allocating;
// these benchmarks never dereference it.
void* tag(std::size_t i) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)); }

using StdEntry = std::pair<double, void*>;
using StdMinHeap = std::priority_queue<StdEntry, std::vector<StdEntry>, std::greater<StdEntry>>;

void BM_CHeap_InsertThenPopAll(benchmark::State& state) {
  const std::vector<double>& keys = randomKeys();
  // Must not exceed kKeys, since keys[i] is read unchecked.
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // A fresh heap per iteration, so growth from empty and destruction are timed too.
    CHeap heap;
    for (std::size_t i = 0; i < n; ++i) heap.insertNode(keys[i], tag(i));
    double sum = 0;
    while (heap.getHeapSize() != 0) {
      sum += heap.top()->getKey();
      heap.pop();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_CHeap_InsertThenPopAll)->Arg(1000)->Arg(kKeys)->Unit(benchmark::kMicrosecond);

void BM_StdPriorityQueue_InsertThenPopAll(benchmark::State& state) {
  const std::vector<double>& keys = randomKeys();
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    StdMinHeap heap;
    // Pairs with equal keys are ordered by their data pointer.
    for (std::size_t i = 0; i < n; ++i) heap.emplace(keys[i], tag(i));
    double sum = 0;
    while (!heap.empty()) {
      sum += heap.top().first;
      heap.pop();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_StdPriorityQueue_InsertThenPopAll)->Arg(1000)->Arg(kKeys)->Unit(benchmark::kMicrosecond);

// Best-first pattern: take the top, push up to a few children with larger keys.
void BM_CHeap_BestFirst(benchmark::State& state) {
  const std::vector<double>& keys = randomKeys();
  for (auto _ : state) {
    CHeap heap;
    heap.insertNode(0, tag(0));
    std::size_t next = 0;
    double sum = 0;
    while (heap.getHeapSize() != 0) {
      const double key = heap.top()->getKey();
      sum += key;
      heap.pop();
      // next runs across all pops. Each pop adds four entries while keys last, so after 250,000
      // pops the million keys are used up and 750,001 entries remain to drain.
      for (int c = 0; c < 4 && next < keys.size(); ++c, ++next) {
        // Keys are at least 0, so a child never sorts before its parent.
        heap.insertNode(key + keys[next], tag(next));
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  // The starting entry with key 0 is not counted.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}
BENCHMARK(BM_CHeap_BestFirst)->Unit(benchmark::kMillisecond);

void BM_StdPriorityQueue_BestFirst(benchmark::State& state) {
  const std::vector<double>& keys = randomKeys();
  for (auto _ : state) {
    StdMinHeap heap;
    heap.emplace(0, tag(0));
    std::size_t next = 0;
    double sum = 0;
    while (!heap.empty()) {
      const double key = heap.top().first;
      sum += key;
      heap.pop();
      for (int c = 0; c < 4 && next < keys.size(); ++c, ++next) {
        // Same push rule as the CHeap twin, so both heaps hold equally many entries at each step.
        heap.emplace(key + keys[next], tag(next));
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}
BENCHMARK(BM_StdPriorityQueue_BestFirst)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
