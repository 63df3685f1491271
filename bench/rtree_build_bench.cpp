// Building the aggregate R*-tree from uniform points with 4 KB nodes, beside Boost.Geometry's
// R*-tree (rstar<92>, the same capacity) inserting the same points one at a time, and loading
// two saved trees back into memory (a run's facility and user trees), one after the other and on
// two threads as the query program does. Each benchmark reports the process's peak resident
// memory; run one benchmark per process (scripts/bench-rtree-build does) for a fair memory figure.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/tree_loading.h"
#include "index/node.h"
#include "index/rtree.h"
#include "tools/lib/random.h"

#ifdef RKNN_HAVE_BOOST
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>
#endif

namespace {

constexpr long kBlockLength = 4096;  // capacity 92

struct Point2 {
  double x, y;
};

const std::vector<Point2>& uniformPoints(long n) {
  static std::vector<Point2> points;
  if (static_cast<long>(points.size()) != n) {
    rknn::tools::Xoshiro256 rng(20260101);
    points.clear();
    points.reserve(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) {
      const double x = rng.unit();
      points.push_back({x, rng.unit()});
    }
  }
  return points;
}

double peakResidentMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KB on Linux
}

std::unique_ptr<CRTree> buildTree(const std::string& name, const std::vector<Point2>& points) {
  auto tree = std::make_unique<CRTree>(name, kBlockLength, 0.5, 32, 0.4, 0.3);
  tree->initRoot();
  long id = 1;
  for (const Point2& p : points) {
    double xy[2] = {p.x, p.y};
    tree->insertData(id++, xy, 1.0);
  }
  return tree;
}

std::string treePath() {
  return (std::filesystem::temp_directory_path() /
          ("rtree_build_bench_" + std::to_string(getpid())))
      .string();
}

void BM_RStarBuild(benchmark::State& state) {
  const std::vector<Point2>& points = uniformPoints(state.range(0));
  long height = 0;
  for (auto _ : state) {
    auto tree = buildTree("unused", points);
    height = tree->getRoot()->m_level;
    benchmark::DoNotOptimize(tree.get());
  }
  state.counters["height"] = static_cast<double>(height);
  state.counters["peak_rss_MB"] = peakResidentMB();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RStarBuild)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A tree of n uniform points saved at path by a child process, so that the peak memory reported
// by a loading benchmark is the loading's alone.
void saveTreeInChild(const std::string& path, long n) {
  const pid_t child = fork();
  if (child == 0) {
    buildTree(path, uniformPoints(n))->saveTree();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

void reportLoad(benchmark::State& state, const std::string& path) {
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1048576.0;
  state.counters["peak_rss_MB"] = peakResidentMB();
  state.counters["peak_bytes_per_point"] =
      peakResidentMB() * 1048576.0 / (2.0 * static_cast<double>(state.range(0)));
  std::filesystem::remove(path);
}

// Loading the facility tree and the user tree of a run one after the other.
void BM_LoadTree(benchmark::State& state) {
  const std::string path = treePath();
  saveTreeInChild(path, state.range(0));
  for (auto _ : state) {
    std::unique_ptr<CRTree> trees[2];
    for (auto& tree : trees) {
      tree = std::make_unique<CRTree>(path);
      tree->m_file->open(false);
      tree->loadTree();
    }
    benchmark::DoNotOptimize(trees[1]->getRoot());
  }
  reportLoad(state, path);
}
BENCHMARK(BM_LoadTree)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same two trees loaded as the query program loads them: the second on a thread of its own
// while the first loads. Wall time (UseRealTime): the point is the two cores.
void BM_LoadTreesTogether(benchmark::State& state) {
  const std::string path = treePath();
  saveTreeInChild(path, state.range(0));
  for (auto _ : state) {
    rknn::TreeLoadAhead second(path);
    const std::unique_ptr<CRTree> first = rknn::openLoadedTree(path);
    const std::unique_ptr<CRTree> other = second.take();
    benchmark::DoNotOptimize(other->getRoot());
  }
  reportLoad(state, path);
}
BENCHMARK(BM_LoadTreesTogether)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

#ifdef RKNN_HAVE_BOOST
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BoostPoint = bg::model::point<double, 2, bg::cs::cartesian>;

void BM_BoostRStarBuild(benchmark::State& state) {
  const std::vector<Point2>& points = uniformPoints(state.range(0));
  for (auto _ : state) {
    bgi::rtree<BoostPoint, bgi::rstar<92>> tree;
    for (const Point2& p : points) {
      tree.insert(BoostPoint(p.x, p.y));
    }
    benchmark::DoNotOptimize(tree.size());
  }
  state.counters["peak_rss_MB"] = peakResidentMB();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BoostRStarBuild)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

}  // namespace

BENCHMARK_MAIN();
