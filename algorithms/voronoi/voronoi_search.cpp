// The VoR-tree of a run (its Voronoi file loaded or made), charged record reads, the nearest site
// of a location, and VR-kNN.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <queue>

#include "algorithms/voronoi/voronoi.h"
#include "common/errors.h"
#include "geometry/exact_predicates.h"
#include "index/delaunay/delaunay.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/accounting.h"

namespace rknn::voronoi {

namespace {

// Heap stop margin (L3 with rounding): a computed squared distance is within a relative 5e-16 of
// the exact one (plus a few units of the smallest subnormal), so a smallest key above
// T * (1 + 1e-12) + 2^-990 proves every unvisited site exactly farther than T's point.
bool beyond(double key, double t) { return key > t * (1 + 1e-12) + 0x1p-990; }

double squared(double ax, double ay, double bx, double by) {
  const double dx = ax - bx, dy = ay - by;
  return dx * dx + dy * dy;
}

void collectFacilities(CNode* node, std::vector<FacilityPoint>& out) {
  forEachEntry(node, [&](CEntry* e) {
    if (e->m_id < 0) {
      out.push_back({static_cast<int32_t>(-static_cast<long>(e->m_id)), e->m_mbr->getLow(0),
                     e->m_mbr->getLow(1)});
    } else {
      CNode* child = static_cast<CNode*>(e);
      child->load();
      collectFacilities(child, out);
    }
  });
}

// A fresh visit: sites marked with the new epoch are visited.
void newVisit(RunState& s) {
  if (++s.epoch == 0) {
    std::fill(s.mark.begin(), s.mark.end(), 0);
    s.epoch = 1;
  }
  s.heap.clear();
}

void push(RunState& s, double key, int32_t site) {
  s.mark[static_cast<std::size_t>(site)] = s.epoch;
  pushSite(s.heap, {key, site});
}

SiteItem pop(RunState& s) { return popSite(s.heap); }

// Pushes the unvisited neighbours of site, keyed by their squared distance from (x, y).
void pushNeighbours(RunState& s, int32_t site, double x, double y) {
  const Diagram& d = s.diagram;
  for (int32_t i = d.nbrStart[static_cast<std::size_t>(site)];
       i < d.nbrStart[static_cast<std::size_t>(site) + 1]; ++i) {
    const int32_t t = d.nbr[static_cast<std::size_t>(i)];
    if (s.mark[static_cast<std::size_t>(t)] == s.epoch) continue;
    const double* at = &d.nbrXY[2 * static_cast<std::size_t>(i)];
    push(s, squared(x, y, at[0], at[1]), t);
  }
}

void countTreeRead(CNode* node, Phase phase) {
  Experiment& run = ex();
  switch (phase) {
    case Phase::Prune:
      ++run.PRUNE_PHASE_IO;
      ++run.FACILITY_TREE_IO;
      break;
    case Phase::Refine:
      ++run.REFINE_PHASE_IO;
      ++run.FACILITY_TREE_IO;
      break;
    case Phase::Verify:
      ++run.VERIFY_PHASE_IO;
      if (!foundInBuffer(static_cast<int>(node->m_id))) {
        ++run.VERIFY_BUFFERED_IO;
        ++run.FACILITY_TREE_IO;
      }
      break;
  }
}

}  // namespace

const Diagram& prepare(bool force) {
  Experiment& run = ex();
  RunState& s = voronoiRun();
  if (!force && s.ready && s.ftree == run.Ftree.get()) return s.diagram;
  const auto started = std::chrono::steady_clock::now();
  const uint64_t reads = s.voronoiReads, misses = s.voronoiMisses, popped = s.sitesPopped;
  s = RunState{};
  s.voronoiReads = reads;
  s.voronoiMisses = misses;
  s.sitesPopped = popped;
  s.ftree = run.Ftree.get();
  s.file = voronoiFileName(run.Ftree->getFileName());
  std::vector<FacilityPoint> points;
  collectFacilities(run.Ftree->getRoot(), points);
  const uint64_t print = facilityFingerprint(points);
  const long blockLength = voronoiBlockLength(run.Ftree->getBlockLength());
  std::string why;
  const LoadResult loaded =
      force ? LoadResult::Missing : loadDiagram(s.file, print, blockLength, &s.diagram, &why);
  if (loaded != LoadResult::Loaded) {
    if (loaded == LoadResult::Stale) {
      std::cerr << s.file << ": " << why << "; making it anew" << std::endl;
    }
    s.diagram = delaunay::buildDiagram(points, blockLength);
    s.madeInThisRun = true;
    try {
      saveDiagram(s.file, s.diagram);
    } catch (const InputError& e) {
      // The diagram is sound; only its reuse by later runs is lost.
      std::cerr << "warning: " << e.what() << "; the Voronoi diagram is used for this run only"
                << std::endl;
    }
  }
  s.mark.assign(static_cast<std::size_t>(s.diagram.sites()), 0);
  s.ready = true;
  s.preparedSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Not part of any query: the run's total leaves it out.
  run.tot_util.m_adjust += s.preparedSeconds * 1000;
  return s.diagram;
}

void readSite(int32_t site, Phase phase) {
  Experiment& run = ex();
  RunState& s = voronoiRun();
  const std::size_t i = static_cast<std::size_t>(site);
  for (int32_t b = s.diagram.firstBlock[i]; b <= s.diagram.lastBlock[i]; ++b) {
    ++s.voronoiReads;
    const bool hit = foundInBuffer(kBufferIdBase + b);
    if (!hit) ++s.voronoiMisses;
    switch (phase) {
      case Phase::Prune:
        if (!hit) ++run.PRUNE_PHASE_IO;
        break;
      case Phase::Refine:
        if (!hit) ++run.REFINE_PHASE_IO;
        break;
      case Phase::Verify:
        ++run.VERIFY_PHASE_IO;
        if (!hit) ++run.VERIFY_BUFFERED_IO;
        break;
    }
  }
}

int32_t descendToNearest(int32_t start, double x, double y, Phase phase) {
  const Diagram& d = voronoiRun().diagram;
  int32_t at = start;
  for (;;) {
    readSite(at, phase);
    int32_t best = at;
    for (int32_t i = d.nbrStart[static_cast<std::size_t>(at)];
         i < d.nbrStart[static_cast<std::size_t>(at) + 1]; ++i) {
      const auto t = static_cast<std::size_t>(d.nbr[static_cast<std::size_t>(i)]);
      const auto b = static_cast<std::size_t>(best);
      if (compareDistance(x, y, d.x[t], d.y[t], d.x[b], d.y[b]) < 0) best = static_cast<int32_t>(t);
    }
    // L2: no neighbour strictly closer means `at` is a nearest site.
    if (best == at) return at;
    at = best;
  }
}

int32_t nearestSite(double x, double y, Phase phase) {
  Experiment& run = ex();
  const Diagram& d = voronoiRun().diagram;
  if (d.sites() == 0) return -1;
  // Best-first on the facility tree by the rectangles' rounded minimum distance; the first data
  // entry out is a nearest facility up to rounding, which the descent then makes exact.
  CNode* root = run.Ftree->getRoot();
  root->m_mbr->blowHuge();  // the root's rectangle is not stored in the tree file
  const CPoint at(x, y);
  using Entry = std::pair<double, CEntry*>;
  auto later = [](const Entry& a, const Entry& b) { return a.first > b.first; };
  std::priority_queue<Entry, std::vector<Entry>, decltype(later)> heap(later);
  heap.emplace(0.0, root);
  int32_t start = 0;
  while (!heap.empty()) {
    CEntry* e = heap.top().second;
    heap.pop();
    if (e->m_id < 0) {
      start = d.siteOf(-static_cast<long>(e->m_id));
      break;
    }
    CNode* node = static_cast<CNode*>(e);
    node->load();
    countTreeRead(node, phase);
    forEachEntry(node, [&](CEntry* child) { heap.emplace(child->m_mbr->getMinDist(&at), child); });
  }
  if (start < 0) start = 0;  // a facility the file does not know: the descent still ends right
  return descendToNearest(start, x, y, phase);
}

void kNearest(double x, double y, int k, int32_t start, Exclusions skip, Phase phase,
              std::vector<Found>& out) {
  RunState& s = voronoiRun();
  const Diagram& d = s.diagram;
  out.clear();
  if (k <= 0 || start < 0) return;
  newVisit(s);
  push(s, squared(x, y, d.x[static_cast<std::size_t>(start)], d.y[static_cast<std::size_t>(start)]),
       start);
  // The k smallest keys collected so far, largest on top: its top bounds the k-th distance.
  std::priority_queue<double> smallest;
  while (!s.heap.empty()) {
    if (static_cast<int>(smallest.size()) == k && beyond(s.heap.front().first, smallest.top()))
      break;  // L3: nothing unvisited is as near as the k collected
    const auto [key, site] = pop(s);
    readSite(site, phase);
    ++s.sitesPopped;
    const auto i = static_cast<std::size_t>(site);
    for (int32_t j = d.idStart[i]; j < d.idStart[i + 1]; ++j) {
      const int32_t id = d.ids[static_cast<std::size_t>(j)];
      if (skip.has(id)) continue;
      out.push_back({id, site, key});
      if (static_cast<int>(smallest.size()) < k) {
        smallest.push(key);
      } else if (key < smallest.top()) {
        smallest.pop();
        smallest.push(key);
      }
    }
    pushNeighbours(s, site, x, y);
  }
  // Exact order: by the exact distance, equal ones by identifier.
  std::sort(out.begin(), out.end(), [&](const Found& a, const Found& b) {
    if (a.site != b.site) {
      const auto ia = static_cast<std::size_t>(a.site), ib = static_cast<std::size_t>(b.site);
      const int c = signFromRounded(a.d2, b.d2, x, y, d.x[ia], d.y[ia], d.x[ib], d.y[ib]);
      if (c != 0) return c < 0;
    }
    return a.facility < b.facility;
  });
  if (static_cast<int>(out.size()) > k) out.resize(static_cast<std::size_t>(k));
}

Found kthNearest(double x, double y, int k, int32_t start, Exclusions skip, Phase phase) {
  RunState& s = voronoiRun();
  std::vector<Found> found = std::move(s.found);
  kNearest(x, y, k, start, skip, phase, found);
  Found kth;
  if (k > 0 && static_cast<int>(found.size()) == k) kth = found.back();
  s.found = std::move(found);
  return kth;
}

bool fewerThanKCloser(double x, double y, double tx, double ty, int k, int32_t start,
                      Exclusions skip, Phase phase) {
  if (k <= 0) return false;
  RunState& s = voronoiRun();
  const Diagram& d = s.diagram;
  if (start < 0) return true;
  const double t = squared(x, y, tx, ty);
  newVisit(s);
  push(s, squared(x, y, d.x[static_cast<std::size_t>(start)], d.y[static_cast<std::size_t>(start)]),
       start);
  int closer = 0;
  while (!s.heap.empty()) {
    if (beyond(s.heap.front().first, t)) return true;  // L3
    const auto [key, site] = pop(s);
    readSite(site, phase);
    ++s.sitesPopped;
    const auto i = static_cast<std::size_t>(site);
    int count = 0;
    for (int32_t j = d.idStart[i]; j < d.idStart[i + 1]; ++j) {
      if (!skip.has(d.ids[static_cast<std::size_t>(j)])) ++count;
    }
    // Every facility of the site is exactly as far as the site: one exact comparison decides
    // them all, as the reference's D(x, f) < D(x, q) for each.
    if (count > 0 && signFromRounded(key, t, x, y, d.x[i], d.y[i], tx, ty) < 0) {
      closer += count;
      if (closer >= k) return false;
    }
    pushNeighbours(s, site, x, y);
  }
  return true;
}

}  // namespace rknn::voronoi
