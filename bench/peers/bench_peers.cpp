// bench_peers: what a researcher without this workbench would do for bichromatic RkNN queries,
// with Boost.Geometry's R*-tree, on the very raw point files the workbench's trees are built from.
// scripts/bench-compare runs it beside rknn_query and checks that the answers agree.
//
//   bench_peers build <points>                      one-at-a-time rstar<92> insertion
//   bench_peers pack <points>                       Boost's packing constructor (rstar<92>)
//                                                   on every point; the whole process is what
//                                                   rtree_gen --pack is compared with
//   bench_peers scan <facilities> <users> <k> <numQ>  precomputed k-th distance, then a scan
//                                                   (the median of five rounds of numQ scans)
//   bench_peers knn  <facilities> <users> <k> <numQ>  a kNN query per user for every query
//   bench_peers circles <facilities> <users> <k> <numQ>  precomputed k-th distance, each user's
//                                                   circle (its bounding square) in a packed
//                                                   rstar<92> tree, one stabbing query per q
//                                                   (the median of five rounds of numQ queries)
//   bench_peers circles-on-request <facilities> <users> <k> <numQ>
//                                                   the circles' precomputation, then "ready",
//                                                   and one round per line read, as the scan's
//   bench_peers scan-on-request <facilities> <users> <k> <numQ>
//                                                   the scan's precomputation, then "ready", and
//                                                   one round of numQ scans per line read from
//                                                   standard input ("round_ms <ms per query>"
//                                                   and "avg_answers <n>" after each)
//
// The last form lets the benchmark take turns: a round of the scan right after each run of the
// workbench, so that both sides are measured in the same stretches of the machine's time.
//
// Queries are facilities 1..numQ, as rknn_query takes them. A user u is an answer of q when
// fewer than k facilities lie strictly closer to u than q, which is exactly when q is no farther
// from u than u's k-th nearest facility: that is the test both peers make. Output: one
// "name value" line per figure (milliseconds, answers per query).
#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using Point = bg::model::point<double, 2, bg::cs::cartesian>;
// 92 entries per node: the capacity of the workbench's 4 KB nodes.
using Tree = bgi::rtree<Point, bgi::rstar<92>>;

// Rounds of the scan peer's queries; the median round counts.
constexpr int kScanRounds = 5;

struct Location {
  double x, y;
};

// "id x y" lines, ids 1..n in any order; index 0 unused.
std::vector<Location> readRaw(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) {
    std::cerr << "bench_peers: cannot open " << path << "\n";
    std::exit(2);
  }
  std::vector<Location> points(1);
  long id = 0;
  double x = 0, y = 0;
  while (std::fscanf(in, "%ld %lf %lf", &id, &x, &y) == 3) {
    if (id < 1) {
      std::cerr << "bench_peers: bad id " << id << " in " << path << "\n";
      std::exit(2);
    }
    if (static_cast<size_t>(id) >= points.size()) points.resize(static_cast<size_t>(id) + 1);
    points[static_cast<size_t>(id)] = {x, y};
  }
  std::fclose(in);
  return points;
}

// Squared distance, computed as the workbench computes it.
double squaredDistance(double ax, double ay, double bx, double by) {
  const double dx = ax - bx;
  const double dy = ay - by;
  return dx * dx + dy * dy;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The strongest tree Boost offers for querying: packed by the range constructor.
Tree packedTree(const std::vector<Location>& facilities) {
  std::vector<Point> points;
  points.reserve(facilities.size());
  for (size_t i = 1; i < facilities.size(); ++i) points.emplace_back(facilities[i].x, facilities[i].y);
  return Tree(points.begin(), points.end());
}

// Squared distance from u to its k-th nearest facility.
double kthDistance(const Tree& tree, const Location& u, int k, std::vector<Point>& scratch) {
  scratch.clear();
  tree.query(bgi::nearest(Point(u.x, u.y), static_cast<unsigned>(k)), std::back_inserter(scratch));
  double kth = 0;
  for (const Point& f : scratch) {
    const double d = squaredDistance(u.x, u.y, bg::get<0>(f), bg::get<1>(f));
    if (d > kth) kth = d;
  }
  return kth;
}

void printFigure(const char* name, double value) {
  std::printf("%s %.6f\n", name, value);
}

int build(const std::string& path) {
  const std::vector<Location> points = readRaw(path);
  const auto start = std::chrono::steady_clock::now();
  Tree tree;
  for (size_t i = 1; i < points.size(); ++i) tree.insert(Point(points[i].x, points[i].y));
  printFigure("build_ms", millisecondsSince(start));
  printFigure("points", static_cast<double>(tree.size()));
  return 0;
}

int pack(const std::string& path) {
  const std::vector<Location> points = readRaw(path);
  const auto start = std::chrono::steady_clock::now();
  const Tree tree = packedTree(points);
  printFigure("pack_ms", millisecondsSince(start));
  printFigure("points", static_cast<double>(tree.size()));
  return 0;
}

// One round of numQ scans over the precomputed k-th distances: milliseconds per query, and the
// answers found in all.
double scanRound(const std::vector<Location>& facilities, const std::vector<Location>& users,
                 const std::vector<double>& kth, int numQ, long& found) {
  found = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int q = 1; q <= numQ; ++q) {
    const Location& query = facilities[static_cast<size_t>(q)];
    for (size_t u = 1; u < users.size(); ++u) {
      if (squaredDistance(users[u].x, users[u].y, query.x, query.y) <= kth[u]) ++found;
    }
  }
  return millisecondsSince(start) / numQ;
}

// The circles peer: each user's closed disk of its k-th nearest facility distance, kept as its
// bounding square (rounded outward, so that no disk pokes out of its square) in a packed rstar<92>
// tree with the user's number; a query asks for the squares that contain q and keeps the users
// whose disk contains it. An infinite radius (fewer than k facilities) is the whole plane.
using Box = bg::model::box<Point>;
using Circle = std::pair<Box, unsigned>;
using CircleTree = bgi::rtree<Circle, bgi::rstar<92>>;

Box boundingSquare(const Location& u, double kth) {
  const double inf = std::numeric_limits<double>::infinity();
  if (!std::isfinite(kth)) return Box(Point(-inf, -inf), Point(inf, inf));
  const double h = std::nextafter(std::sqrt(kth), inf) * (1 + 1e-15);
  return Box(Point(std::nextafter(u.x - h, -inf), std::nextafter(u.y - h, -inf)),
             Point(std::nextafter(u.x + h, inf), std::nextafter(u.y + h, inf)));
}

int circles(const std::string& facilityPath, const std::string& userPath, int k, int numQ,
            bool onRequest) {
  const std::vector<Location> facilities = readRaw(facilityPath);
  const std::vector<Location> users = readRaw(userPath);
  if (numQ < 1 || static_cast<size_t>(numQ) >= facilities.size() || k < 1) {
    std::cerr << "bench_peers: need 1 <= numQ < #facilities and k >= 1\n";
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  const Tree tree = packedTree(facilities);
  printFigure("index_ms", millisecondsSince(start));
  start = std::chrono::steady_clock::now();
  std::vector<Point> scratch;
  std::vector<double> kth(users.size());
  for (size_t u = 1; u < users.size(); ++u) {
    // Fewer facilities than k: no k-th distance.
    kth[u] = tree.size() < static_cast<size_t>(k) ? std::numeric_limits<double>::infinity()
                                                  : kthDistance(tree, users[u], k, scratch);
  }
  printFigure("precompute_ms", millisecondsSince(start));
  start = std::chrono::steady_clock::now();
  std::vector<Circle> squares;
  squares.reserve(users.size());
  for (size_t u = 1; u < users.size(); ++u) {
    squares.emplace_back(boundingSquare(users[u], kth[u]), static_cast<unsigned>(u));
  }
  const CircleTree circleTree(squares.begin(), squares.end());
  printFigure("circles_index_ms", millisecondsSince(start));

  std::vector<Circle> hits;
  std::vector<double> rounds;
  long answers = 0;
  auto round = [&] {
    answers = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int q = 1; q <= numQ; ++q) {
      const Location& query = facilities[static_cast<size_t>(q)];
      hits.clear();
      circleTree.query(bgi::covers(Point(query.x, query.y)), std::back_inserter(hits));
      for (const Circle& c : hits) {
        const Location& u = users[c.second];
        if (squaredDistance(u.x, u.y, query.x, query.y) <= kth[c.second]) ++answers;
      }
    }
    return millisecondsSince(began) / numQ;
  };
  if (onRequest) {
    std::printf("ready 1\n");
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
      const double ms = round();
      std::printf("round_ms %.6f\navg_answers %.3f\n", ms, static_cast<double>(answers) / numQ);
      std::fflush(stdout);
    }
    return 0;
  }
  for (int r = 0; r < kScanRounds; ++r) rounds.push_back(round());
  std::sort(rounds.begin(), rounds.end());
  printFigure("circles_ms_per_query", rounds[rounds.size() / 2]);
  std::printf("avg_answers %.3f\n", static_cast<double>(answers) / numQ);
  return 0;
}

enum class Peer { kScan, kKnn, kScanOnRequest };

int scanOrKnn(Peer peer, const std::string& facilityPath, const std::string& userPath, int k,
              int numQ) {
  const bool knn = peer == Peer::kKnn;
  const std::vector<Location> facilities = readRaw(facilityPath);
  const std::vector<Location> users = readRaw(userPath);
  if (numQ < 1 || static_cast<size_t>(numQ) >= facilities.size() || k < 1) {
    std::cerr << "bench_peers: need 1 <= numQ < #facilities and k >= 1\n";
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  const Tree tree = packedTree(facilities);
  printFigure("index_ms", millisecondsSince(start));

  std::vector<Point> scratch;
  long answers = 0;
  if (knn) {
    start = std::chrono::steady_clock::now();
    for (int q = 1; q <= numQ; ++q) {
      const Location& query = facilities[static_cast<size_t>(q)];
      for (size_t u = 1; u < users.size(); ++u) {
        const double toQuery = squaredDistance(users[u].x, users[u].y, query.x, query.y);
        if (toQuery <= kthDistance(tree, users[u], k, scratch)) ++answers;
      }
    }
    printFigure("knn_ms_per_query", millisecondsSince(start) / numQ);
  } else {
    start = std::chrono::steady_clock::now();
    std::vector<double> kth(users.size());
    for (size_t u = 1; u < users.size(); ++u) kth[u] = kthDistance(tree, users[u], k, scratch);
    printFigure("precompute_ms", millisecondsSince(start));
    // The scans take a few milliseconds in all, against seconds of precomputation, and their
    // time moves with whatever else the machine runs: the median of several rounds is reported,
    // as the workbench's own figure is the median of several runs.
    if (peer == Peer::kScanOnRequest) {
      std::printf("ready 1\n");
      std::fflush(stdout);
      std::string line;
      while (std::getline(std::cin, line)) {
        const double ms = scanRound(facilities, users, kth, numQ, answers);
        std::printf("round_ms %.6f\navg_answers %.3f\n", ms, static_cast<double>(answers) / numQ);
        std::fflush(stdout);
      }
      return 0;
    }
    std::vector<double> rounds;
    for (int round = 0; round < kScanRounds; ++round) {
      rounds.push_back(scanRound(facilities, users, kth, numQ, answers));
    }
    std::sort(rounds.begin(), rounds.end());
    printFigure("scan_ms_per_query", rounds[rounds.size() / 2]);
  }
  std::printf("avg_answers %.3f\n", static_cast<double>(answers) / numQ);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "build") return build(args[1]);
  if (args.size() == 2 && args[0] == "pack") return pack(args[1]);
  if (args.size() == 5 && (args[0] == "circles" || args[0] == "circles-on-request")) {
    return circles(args[1], args[2], std::atoi(args[3].c_str()), std::atoi(args[4].c_str()),
                   args[0] == "circles-on-request");
  }
  if (args.size() == 5 && (args[0] == "scan" || args[0] == "knn" || args[0] == "scan-on-request")) {
    const Peer peer = args[0] == "knn"    ? Peer::kKnn
                      : args[0] == "scan" ? Peer::kScan
                                          : Peer::kScanOnRequest;
    return scanOrKnn(peer, args[1], args[2], std::atoi(args[3].c_str()),
                     std::atoi(args[4].c_str()));
  }
  std::cerr << "usage: bench_peers build|pack <points> | "
               "scan|knn|circles|scan-on-request|circles-on-request "
               "<facilities> <users> <k> <numQ>\n";
  return 2;
}
