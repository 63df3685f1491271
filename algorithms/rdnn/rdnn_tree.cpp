// The flat copy of a tree, the k-nearest searches that give every point its radius, and the
// maxima of the radii.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "algorithms/rdnn/rdnn.h"
#include "geometry/exact_predicates.h"
#include "index/node.h"
#include "index/rtree.h"

namespace rknn::rdnn {

std::size_t FlatTree::bytes() const {
  return nodes.capacity() * sizeof(Node) + points.capacity() * sizeof(Point);
}

namespace {

// Runs work(from, to) over [0, count) in blocks of `block`, on up to `threads` threads (this one
// among them); a thread the system refuses leaves its blocks to the others, and the first
// exception of any block is rethrown here once all have stopped.
template <class Work>
void forBlocks(std::size_t count, std::size_t block, int threads, Work work) {
  std::atomic<std::size_t> next{0};
  const auto workers = static_cast<std::size_t>(
      std::max(1, std::min<int>(threads, static_cast<int>((count + block - 1) / block))));
  std::vector<std::exception_ptr> failures(workers);
  auto run = [&](std::size_t slot) {
    try {
      for (;;) {
        const std::size_t from = next.fetch_add(block);
        if (from >= count) break;
        work(from, std::min(count, from + block), slot);
      }
    } catch (...) {
      failures[slot] = std::current_exception();
      next.store(count);
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < workers; ++t) {
    try {
      pool.emplace_back(run, t);
    } catch (const std::system_error&) {
      break;
    }
  }
  run(0);
  for (std::thread& th : pool) th.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace

FlatTree flatten(const CRTree& tree, int threads) {
  FlatTree flat;
  CNode* root = tree.getRoot();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<CNode*> order{root};
  // A loaded tree knows its size: one node per block after the header.
  if (tree.getNumBlocks() > 1) {
    const auto nodes = static_cast<std::size_t>(tree.getNumBlocks() - 1);
    flat.nodes.reserve(nodes);
    order.reserve(nodes);
  }
  flat.nodes.push_back({-inf, -inf, inf, inf, 0, 0, 0, static_cast<int32_t>(root->m_level)});
  // The nodes breadth-first, so that every index node's children are consecutive, and each
  // leaf's place among the points; then the points, leaf by leaf, on every thread.
  std::vector<std::size_t> leaves;
  int32_t points = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    CNode* node = order[i];
    node->load();
    flat.nodes[i].count = static_cast<int32_t>(node->m_numEntries);
    if (node->isLeaf()) {
      flat.nodes[i].first = points;
      points += flat.nodes[i].count;
      leaves.push_back(i);
    } else {
      flat.nodes[i].first = static_cast<int32_t>(flat.nodes.size());
      forEachEntry(node, [&](CEntry* e) {
        auto* child = static_cast<CNode*>(e);
        const CRectangle& r = *e->m_mbr;
        flat.nodes.push_back({r.getLow(0), r.getLow(1), r.getHigh(0), r.getHigh(1), 0, 0, 0,
                              static_cast<int32_t>(child->m_level)});
        order.push_back(child);
      });
    }
  }
  flat.points.resize(static_cast<std::size_t>(points));
  forBlocks(leaves.size(), 256, threads, [&](std::size_t from, std::size_t to, std::size_t) {
    for (std::size_t l = from; l < to; ++l) {
      const std::size_t i = leaves[l];
      Point* out = flat.points.data() + flat.nodes[i].first;
      forEachEntry(order[i], [&](CEntry* e) {
        *out++ = {e->m_mbr->getLow(0), e->m_mbr->getLow(1), 0, static_cast<int32_t>(-e->m_id)};
      });
    }
  });
  return flat;
}

namespace {

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 33);
}

uint64_t bitsOf(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

uint64_t fingerprint(const FlatTree& tree, int threads) {
  uint64_t h = mix(tree.nodes.size(), tree.points.size());
  for (const Node& n : tree.nodes) {
    h = mix(h, (static_cast<uint64_t>(static_cast<uint32_t>(n.level)) << 32) |
                   static_cast<uint32_t>(n.count));
  }
  // The points in fixed blocks, each hashed on its own and the results chained in order: the
  // same value on any number of threads.
  constexpr std::size_t kBlock = 1 << 16;
  const std::size_t blocks = (tree.points.size() + kBlock - 1) / kBlock;
  std::vector<uint64_t> parts(blocks);
  forBlocks(tree.points.size(), kBlock, threads,
            [&](std::size_t from, std::size_t to, std::size_t) {
              uint64_t b = mix(0, from);
              for (std::size_t i = from; i < to; ++i) {
                const Point& p = tree.points[i];
                b = mix(b, static_cast<uint32_t>(p.id));
                b = mix(b, bitsOf(p.x));
                b = mix(b, bitsOf(p.y));
              }
              parts[from / kBlock] = b;
            });
  for (uint64_t b : parts) h = mix(h, b);
  return h;
}

namespace {

// The working memory of one search, kept from one point to the next.
struct Search {
  std::vector<std::pair<double, int32_t>> heap;  // (minimum distance, node), a min-heap
  // The k smallest distances so far with their facilities' places in the points, a max-heap on
  // the distance.
  std::vector<std::pair<double, int32_t>> best;
  // What the search read or passed over that may lie within rounding of the k-th distance it
  // ends with: the facilities it let go (pushed out of the k best, or not taken, though within a
  // rounding band of the k-th distance of then) and the nodes it did not read whose minimum
  // distance was within that band (minimum distance, node).
  std::vector<int32_t> near;
  std::vector<std::pair<double, int32_t>> nearNodes;
  std::vector<int32_t> stack;  // the walk of those nodes' subtrees
  std::size_t peakHeap = 0;
  std::size_t peakNear = 0;
};

constexpr auto kNearer = [](const std::pair<double, int32_t>& a,
                            const std::pair<double, int32_t>& b) { return a.first < b.first; };

constexpr auto kFarther = [](const std::pair<double, int32_t>& a,
                             const std::pair<double, int32_t>& b) { return a.first > b.first; };

// Beyond the far edge of the band around r2 within which withinKthBand may hold: no facility and
// no node (its minimum distance never exceeds a facility's inside it) beyond it is in the band.
inline double bandReach(double r2) { return r2 + (r2 + r2) * 0x1p-41 + 0x1p-997; }

// Replaces the largest of a max-heap by v (smaller) in one pass down.
void replaceTop(std::vector<std::pair<double, int32_t>>& heap, std::pair<double, int32_t> v) {
  const std::size_t n = heap.size();
  std::size_t i = 0;
  for (;;) {
    std::size_t child = 2 * i + 1;
    if (child >= n) break;
    if (child + 1 < n && heap[child + 1].first > heap[child].first) ++child;
    if (heap[child].first <= v.first) break;
    heap[i] = heap[child];
    i = child;
  }
  heap[i] = v;
}

// Best-first: nodes leave the heap nearest first, and the search ends when the nearest left is
// no nearer than the k-th distance found (equal keys cannot change the k-th value). A leaf's
// points are taken when the leaf is read, so only nodes enter the heap. Nothing beyond `limit`
// (a squared distance known to reach the k nearest) is looked at. On the way it keeps, in
// s.near and s.nearNodes, what provenKth needs beside the k best: the k-th distance only falls
// as the search goes, so whatever was let go beyond the band of the k-th distance of its time
// is beyond the band of the last one too.
double kth(const FlatTree& f, double x, double y, int32_t skipId, int k, double limit,
           uint64_t* reads, Search& s) {
  s.heap.clear();
  s.best.clear();
  s.near.clear();
  s.nearNodes.clear();
  const auto size = static_cast<std::size_t>(k);
  const double limitReach = bandReach(limit);
  double frontReach = limitReach;  // bandReach of the k-th distance, once there are k
  s.heap.emplace_back(0.0, 0);
  while (!s.heap.empty()) {
    std::pop_heap(s.heap.begin(), s.heap.end(), kFarther);
    const auto [key, index] = s.heap.back();
    if (s.best.size() == size && key >= s.best.front().first) break;  // left in the heap
    s.heap.pop_back();
    ++*reads;
    const Node& n = f.nodes[static_cast<std::size_t>(index)];
    if (n.level == 0) {
      const Point* p = f.points.data() + n.first;
      for (int32_t i = 0; i < n.count; ++i) {
        if (p[i].id == skipId) continue;
        const double d = squaredDistance(x, y, p[i].x, p[i].y);
        if (d > limit) {
          if (d <= limitReach) s.near.push_back(n.first + i);
          continue;
        }
        if (s.best.size() < size) {
          s.best.emplace_back(d, n.first + i);
          std::push_heap(s.best.begin(), s.best.end(), kNearer);
          if (s.best.size() == size) frontReach = bandReach(s.best.front().first);
        } else if (d < s.best.front().first) {
          s.near.push_back(s.best.front().second);
          replaceTop(s.best, {d, n.first + i});
          frontReach = bandReach(s.best.front().first);
        } else if (d <= frontReach) {
          s.near.push_back(n.first + i);
        }
      }
    } else {
      const bool full = s.best.size() == size;
      const double bound = full ? s.best.front().first : limit;
      const double boundReach = full ? frontReach : limitReach;
      for (int32_t c = n.first; c < n.first + n.count; ++c) {
        const double d = minDistance(f.nodes[static_cast<std::size_t>(c)], x, y);
        if (full ? d >= bound : d > bound) {
          if (d <= boundReach) s.nearNodes.emplace_back(d, c);
          continue;
        }
        s.heap.emplace_back(d, c);
        std::push_heap(s.heap.begin(), s.heap.end(), kFarther);
      }
      s.peakHeap = std::max(s.peakHeap, s.heap.size());
    }
  }
  s.peakNear = std::max(s.peakNear, s.near.size() + s.nearNodes.size());
  return s.best.size() == size ? s.best.front().first : std::numeric_limits<double>::infinity();
}

// The facility at the k-th distance r2 that the last search found, when every facility (skipId
// left out) whose rounded distance is within rounding of r2 is exactly as far from (x, y) as it:
// then the rounded distances prove that its exact distance is the k-th smallest. -1 when one is
// not, or when there is no k-th. The facilities in that band are among the k best, the ones the
// search let go near the band, and those below the nodes it left unread within bandReach(r2)
// (which it walks, counting their reads); every other facility is beyond the band.
int32_t provenKth(const FlatTree& f, double x, double y, int32_t skipId, int k, double r2,
                  uint64_t* reads, Search& s) {
  if (!std::isfinite(r2) || s.best.size() != static_cast<std::size_t>(k)) return -1;
  const Point& kthPoint = f.points[static_cast<std::size_t>(s.best.front().second)];
  const int32_t kthId = kthPoint.id;
  const double reach = bandReach(r2);
  auto sameAsKth = [&](const Point& g, double d) {
    return g.id == kthId || !withinKthBand(d, r2) ||
           compareDistance(x, y, g.x, g.y, kthPoint.x, kthPoint.y) == 0;
  };
  for (const auto& [d, i] : s.best) {
    if (!sameAsKth(f.points[static_cast<std::size_t>(i)], d)) return -1;
  }
  for (int32_t i : s.near) {
    const Point& g = f.points[static_cast<std::size_t>(i)];
    if (!sameAsKth(g, squaredDistance(x, y, g.x, g.y))) return -1;
  }
  s.stack.clear();
  // The nodes the search left in its heap (the first of them the one it stopped at) and those
  // it passed over near the band.
  for (const auto& [d, c] : s.heap) {
    if (d <= reach) s.stack.push_back(c);
  }
  for (const auto& [d, c] : s.nearNodes) {
    if (d <= reach) s.stack.push_back(c);
  }
  while (!s.stack.empty()) {
    const Node& n = f.nodes[static_cast<std::size_t>(s.stack.back())];
    s.stack.pop_back();
    ++*reads;
    if (n.level == 0) {
      const Point* p = f.points.data() + n.first;
      for (int32_t i = 0; i < n.count; ++i) {
        if (p[i].id == skipId) continue;
        if (!sameAsKth(p[i], squaredDistance(x, y, p[i].x, p[i].y))) return -1;
      }
    } else {
      for (int32_t c = n.first; c < n.first + n.count; ++c) {
        if (minDistance(f.nodes[static_cast<std::size_t>(c)], x, y) <= reach) s.stack.push_back(c);
      }
    }
  }
  return kthId;
}

// A squared distance within which the k nearest of a point at squared distance `apart` from a
// point whose k-th nearest lies at squared distance `previous` must lie: the triangle inequality,
// r(u) <= r(p) + d(u, p), with room for the rounding of all three squared distances (relative,
// and absolute where they are too small for a relative bound). The monochromatic form keeps it:
// p's k nearest others, with u swapped for p itself if u is one of them, are k points other than
// u within that reach.
double reachFrom(double previous, double apart) {
  if (!std::isfinite(previous)) return previous;
  const double r = std::sqrt(previous) + std::sqrt(apart);
  return r * r * (1 + 1e-9) + 1e-290;
}

}  // namespace

double kthSquaredDistance(const FlatTree& facilities, double x, double y, int32_t skipId, int k,
                          uint64_t* reads) {
  Search s;
  return kth(facilities, x, y, skipId, k, std::numeric_limits<double>::infinity(), reads, s);
}

void computeMaxima(FlatTree& tree, int threads) {
  // The leaves first, on every thread; then the index nodes, whose children come after them, in
  // one pass from the end.
  forBlocks(tree.nodes.size(), 1024, threads, [&](std::size_t from, std::size_t to, std::size_t) {
    for (std::size_t i = from; i < to; ++i) {
      Node& n = tree.nodes[i];
      if (n.level != 0) continue;
      double m = 0;
      for (int32_t j = n.first; j < n.first + n.count; ++j) {
        m = std::max(m, tree.points[static_cast<std::size_t>(j)].r2);
      }
      n.maxR2 = m;
    }
  });
  for (std::size_t i = tree.nodes.size(); i-- > 0;) {
    Node& n = tree.nodes[i];
    if (n.level == 0) continue;
    double m = 0;
    for (int32_t j = n.first; j < n.first + n.count; ++j) {
      m = std::max(m, tree.nodes[static_cast<std::size_t>(j)].maxR2);
    }
    n.maxR2 = m;
  }
}

int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

BuildStats computeRadii(const FlatTree& facilities, FlatTree& target, int k, int threads) {
  const auto started = std::chrono::steady_clock::now();
  const bool mono = &facilities == &target;
  const std::size_t n = target.points.size();
  // Points go out in runs of consecutive leaf entries (neighbours in space, so each search finds
  // the nodes the last one read still in the cache). Every point's radius and reads are its own,
  // so neither depends on which thread took it.
  constexpr std::size_t kRun = 512;
  threads = std::max(1, std::min<int>(threads, static_cast<int>((n + kRun - 1) / kRun)));
  // One per thread, each on cache lines of its own: the searches write to them all the time.
  struct alignas(64) Worker {
    Search search;
    uint64_t reads = 0;
  };
  std::vector<Worker> workers(static_cast<std::size_t>(threads));
  forBlocks(n, kRun, threads, [&](std::size_t from, std::size_t to, std::size_t slot) {
    Worker& w = workers[slot];
    Search& s = w.search;
    // Never more than there are facilities, however large k is.
    s.best.reserve(std::min(static_cast<std::size_t>(k), facilities.points.size()));
    // Each point after the first of a run starts from its predecessor's reach: the runs are the
    // same whatever the threads, so are the node reads.
    double limit = std::numeric_limits<double>::infinity();
    for (std::size_t i = from; i < to; ++i) {
      Point& p = target.points[i];
      if (i > from) {
        const Point& q = target.points[i - 1];
        limit = reachFrom(q.r2, squaredDistance(p.x, p.y, q.x, q.y));
      }
      const int32_t skip = mono ? p.id : 0;
      p.r2 = kth(facilities, p.x, p.y, skip, k, limit, &w.reads, s);
      p.kth = provenKth(facilities, p.x, p.y, skip, k, p.r2, &w.reads, s);
    }
  });
  computeMaxima(target, threads);
  BuildStats stats;
  stats.threads = threads;
  // Each part's largest size over all points, taken apart: which points a thread took depends on
  // the scheduling, but the largest size each part reached over all points does not.
  std::size_t peakHeap = 0, peakBest = 0, peakNear = 0;
  for (const Worker& w : workers) {
    stats.nodeReads += w.reads;
    peakHeap = std::max(peakHeap, w.search.peakHeap);
    peakBest = std::max(peakBest, w.search.best.capacity());
    peakNear = std::max(peakNear, w.search.peakNear);
  }
  const std::size_t peak = peakHeap * sizeof(Search{}.heap[0]) +
                           peakBest * sizeof(Search{}.best[0]) +
                           peakNear * sizeof(Search{}.nearNodes[0]);
  // Every thread's search may grow as large as the largest one, whichever points it took.
  stats.peakBytes =
      target.bytes() + (mono ? 0 : facilities.bytes()) + static_cast<uint64_t>(threads) * peak;
  stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return stats;
}

}  // namespace rknn::rdnn
