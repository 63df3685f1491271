// CSD-RkNN's drivers (csd.h): the expansions along the facility graph, the six-sector filter, and
// the two verifications.
#include "algorithms/csd/csd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

#include "algorithms/csd/csd_voronoi.h"
#include "algorithms/range_count/range_count.h"
#include "common/check.h"
#include "geometry/conic_tests.h"
#include "geometry/conic_verifier.h"
#include "geometry/exact_predicates.h"
#include "index/heap.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/accounting.h"
#include "run/experiment.h"
#include "run/kept_storage.h"
#include "run/pruning_trace.h"
#include "run/query_record.h"
#include "run/user_tree_walk.h"

namespace rknn::csd {

namespace {

// A facility prunes a point of its sector only when the point is farther from q by this relative
// margin in squared distance: far above the rounding of the two squared distances and the
// misplacement of a direction by atan2, so that the six-region bound holds in exact arithmetic.
constexpr double kPruneRel = 2e-6;
// A facility prunes only when it lies at least this far from q (squared, relative to the squared
// diameter of the data and q): the bound's slack d(q,g)(d(q,p) - d(q,g)) must stay clear of the
// rounding, and a facility at q prunes nothing at all.
constexpr double kPruneMinRel = 1e-14;
// The expansions stop once the smallest key exceeds their bound by this relative slack: every
// unvisited site then lies beyond the bound, even from a start site that is only nearest in
// rounded distances.
constexpr double kStopSlack = 1e-12;

constexpr double kInf = HUGE_VAL;

// ---- Working storage, kept from one query to the next -----------------------------------------

struct Working {
  std::vector<uint32_t> visited;  // per site: the expansion that last visited it
  uint32_t stamp = 0;
  std::vector<std::pair<double, int>> heap;  // (key, site), a min-heap
  std::vector<double> best;                  // the k smallest keys, a max-heap
  std::vector<int> focusOf;                  // per site: its focus (-1 none, kKnnFocus)
  std::vector<uint32_t> focusStamp;
  uint32_t query = 0;
  std::vector<conic::Focus> foci;
  struct Popped {
    int site;
    double key;
    SiteRecord record;
  };
  std::vector<Popped> popped;
  std::vector<std::pair<int, CPoint>> users;
  std::vector<CEntry*> stack;
  conic::GridWorking grid;
  KthHeap nearest;
  CHeap count;
};

Working& working() {
  static KeptStorage<Working> storage;
  return *storage;
}

constexpr int kKnnFocus = -2;

uint32_t nextStamp(Working& w, std::size_t sites) {
  if (w.visited.size() != sites) {
    w.visited.assign(sites, 0);
    w.stamp = 0;
  }
  if (++w.stamp == 0) {
    std::fill(w.visited.begin(), w.visited.end(), 0);
    w.stamp = 1;
  }
  return w.stamp;
}

const auto kLater = [](const std::pair<double, int>& a, const std::pair<double, int>& b) {
  return a.first > b.first;
};

// ---- Expansions --------------------------------------------------------------------------------

// The k-th smallest rounded squared distance from x to the facilities other than skipA and skipB
// (0: none), +inf with fewer than k: popping sites from `start` (at startAt), a nearest site of x, in
// increasing distance from x (strict descent along Delaunay neighbours keeps every unvisited site
// at least as far as some queued one), until the nearest queued site lies clearly beyond the
// k-th distance found.
double kthSquared(Working& w, const CPoint& x, const CPoint& startAt, int start, int k, int skipA,
                  int skipB) {
  if (k <= 0) return 0;
  const uint32_t stamp = nextStamp(w, static_cast<std::size_t>(siteCount()));
  w.heap.clear();
  w.best.clear();
  w.heap.emplace_back(roundedSquaredDistance(x, startAt), start);
  w.visited[static_cast<std::size_t>(start)] = stamp;
  while (!w.heap.empty()) {
    const double key = w.heap.front().first;
    if (static_cast<int>(w.best.size()) == k && key > w.best.front() * (1 + kStopSlack)) break;
    std::pop_heap(w.heap.begin(), w.heap.end(), kLater);
    const int site = w.heap.back().second;
    w.heap.pop_back();
    const SiteRecord record = readSite(site, Phase::Verify);
    for (int id : record.ids) {
      if (id == skipA || id == skipB) continue;
      if (static_cast<int>(w.best.size()) < k) {
        w.best.push_back(key);
        std::push_heap(w.best.begin(), w.best.end());
      } else if (key < w.best.front()) {
        std::pop_heap(w.best.begin(), w.best.end());
        w.best.back() = key;
        std::push_heap(w.best.begin(), w.best.end());
      }
    }
    for (const Neighbour& t : record.neighbours) {
      std::uint32_t& seen = w.visited[static_cast<std::size_t>(t.site)];
      if (seen == stamp) continue;
      seen = stamp;
      w.heap.emplace_back(roundedSquaredDistance(x, t.at), t.site);
      std::push_heap(w.heap.begin(), w.heap.end(), kLater);
    }
  }
  return static_cast<int>(w.best.size()) == k ? w.best.front() : kInf;
}

// The facility nearest to p in rounded squared distance (best-first over Ftree), its node reads
// charged to the phase as the range counts charge theirs.
int nearestFacility(const CPoint& p, Phase phase, Working& w) {
  KthHeap& heap = w.nearest;
  heap.clear();
  const auto later = [](const std::pair<double, CEntry*>& a, const std::pair<double, CEntry*>& b) {
    return a.first > b.first;
  };
  CNode* root = ex().Ftree->getRoot();
  root->m_mbr->blowHuge();
  heap.emplace_back(0, static_cast<CEntry*>(root));
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    CEntry* entry = heap.back().second;
    heap.pop_back();
    if (entry->m_id < 0) return static_cast<int>(-entry->m_id);
    CNode* node = static_cast<CNode*>(entry);
    node->load();
    if (phase == Phase::Verify) {
      ++ex().VERIFY_PHASE_IO;
      if (!foundInBuffer(static_cast<int>(node->m_id))) {
        ++ex().VERIFY_BUFFERED_IO;
        ++ex().FACILITY_TREE_IO;
      }
    } else {
      ++ex().PRUNE_PHASE_IO;
      ++ex().FACILITY_TREE_IO;
    }
    for (long i = 0; i < node->m_numEntries; ++i) {
      CEntry* child = node->getEntry(i);
      heap.emplace_back(child->m_mbr->getMinDist(&p), child);
      std::push_heap(heap.begin(), heap.end(), later);
    }
  }
  RKNN_CHECK(false);  // the facility tree holds at least one facility
  return 0;
}

// ---- The six sectors ---------------------------------------------------------------------------

int sectorOf(const CPoint& q, const CPoint& p) {
  double theta = std::atan2(p.coord[1] - q.coord[1], p.coord[0] - q.coord[0]);
  if (theta < 0) theta += 2 * M_PI;
  return std::clamp(static_cast<int>(theta / (M_PI / 3)), 0, 5);
}

// The far end, from q, of the ray at angle theta inside the box (squared), or -1 if the ray misses.
double rayExit(const CPoint& q, double theta, const double lo[2], const double hi[2]) {
  const double dir[2] = {std::cos(theta), std::sin(theta)};
  double tmin = 0, tmax = kInf;
  for (int a = 0; a < 2; ++a) {
    if (std::fabs(dir[a]) < 1e-300) {
      if (q.coord[a] < lo[a] || q.coord[a] > hi[a]) return -1;
      continue;
    }
    double t1 = (lo[a] - q.coord[a]) / dir[a], t2 = (hi[a] - q.coord[a]) / dir[a];
    if (t1 > t2) std::swap(t1, t2);
    tmin = std::max(tmin, t1);
    tmax = std::min(tmax, t2);
  }
  if (tmax < tmin || !std::isfinite(tmax)) return -1;
  return tmax * tmax;
}

// Squared farthest distance from q of each sector's wedge clipped to the box [lo, hi], rounded
// outward: the largest of the box corners within the wedge (with a tolerance for directions
// atan2 may misplace) and of the two boundary rays' exits, on the box widened by a hair.
void sectorReach(const CPoint& q, const double boxLo[2], const double boxHi[2], double out[6]) {
  const double diag = std::hypot(boxHi[0] - boxLo[0], boxHi[1] - boxLo[1]);
  const double widen = 1e-9 * diag + 1e-300;
  const double lo[2] = {boxLo[0] - widen, boxLo[1] - widen};
  const double hi[2] = {boxHi[0] + widen, boxHi[1] + widen};
  const CPoint corners[4] = {{lo[0], lo[1]}, {hi[0], lo[1]}, {lo[0], hi[1]}, {hi[0], hi[1]}};
  constexpr double kAngleSlack = 1e-9;
  for (int i = 0; i < 6; ++i) {
    const double from = i * M_PI / 3, to = (i + 1) * M_PI / 3;
    double m = std::max(rayExit(q, from, lo, hi), rayExit(q, to, lo, hi));
    for (const CPoint& c : corners) {
      double theta = std::atan2(c.coord[1] - q.coord[1], c.coord[0] - q.coord[0]);
      if (theta < 0) theta += 2 * M_PI;
      const bool inside = (theta >= from - kAngleSlack && theta <= to + kAngleSlack) ||
                          (i == 0 && theta >= 2 * M_PI - kAngleSlack) ||
                          (i == 5 && theta <= kAngleSlack);
      if (inside) m = std::max(m, q.getDist(&c));
    }
    if (m < 0) m = 0;
    const double r = std::sqrt(m) * (1 + 1e-9) + widen;
    out[i] = r * r;
  }
}

// The k smallest eligible squared distances from q recorded in each sector.
class SectorLists {
 public:
  SectorLists(int k, const double reach[6]) : k_(k) {
    for (int i = 0; i < 6; ++i) {
      reach_[i] = reach[i];
      lists_[i].clear();
    }
  }
  void add(int sector, double d) {
    auto& list = lists_[static_cast<std::size_t>(sector)];
    if (static_cast<int>(list.size()) < k_) {
      list.push_back(d);
      std::push_heap(list.begin(), list.end());
    } else if (d < list.front()) {
      std::pop_heap(list.begin(), list.end());
      list.back() = d;
      std::push_heap(list.begin(), list.end());
    }
  }
  double rho2(int sector) const {
    const auto& list = lists_[static_cast<std::size_t>(sector)];
    return k_ > 0 && static_cast<int>(list.size()) == k_ ? list.front() : kInf;
  }
  // p at squared distance d from q in `sector` has k eligible same-sector facilities clearly
  // nearer to q.
  bool pruned(int sector, double d) const { return d * (1 - kPruneRel) >= rho2(sector); }
  // How far the filter must reach: no unpruned point of a sector lies beyond its closure.
  double reach() const {
    double lambda = 0;
    for (int i = 0; i < 6; ++i) lambda = std::max(lambda, std::min(rho2(i) / (1 - kPruneRel), reach_[i]));
    return lambda;
  }
  double reachOf(int i) const { return std::min(rho2(i) / (1 - kPruneRel), reach_[i]); }

 private:
  int k_;
  double reach_[6];
  std::array<std::vector<double>, 6> lists_;
};

// The squared diameter of the facilities' box and q, to which the pruning floor is relative.
double pruneFloor(const CPoint& q) {
  double lo[2], hi[2];
  facilityBox(lo, hi);
  for (int a = 0; a < 2; ++a) {
    lo[a] = std::min(lo[a], q.coord[a]);
    hi[a] = std::max(hi[a], q.coord[a]);
  }
  const double dx = hi[0] - lo[0], dy = hi[1] - lo[1];
  return kPruneMinRel * (dx * dx + dy * dy);
}

// The filter: pops facility sites from s0 in increasing distance from q, files each eligible
// facility into its sector, and stops when every sector is closed. The popped sites, in pop
// order, are left in w.popped.
void filter(Working& w, const CPoint& q, const CPoint& startAt, int s0, SectorLists& sectors,
            double floor) {
  const uint32_t stamp = nextStamp(w, static_cast<std::size_t>(siteCount()));
  w.heap.clear();
  w.popped.clear();
  w.heap.emplace_back(roundedSquaredDistance(q, startAt), s0);
  w.visited[static_cast<std::size_t>(s0)] = stamp;
  while (!w.heap.empty()) {
    const double key = w.heap.front().first;
    if (key * (1 - kStopSlack) > sectors.reach()) break;
    std::pop_heap(w.heap.begin(), w.heap.end(), kLater);
    const int site = w.heap.back().second;
    w.heap.pop_back();
    const SiteRecord record = readSite(site, Phase::Prune);
    w.popped.push_back({site, key, record});
    if (key >= floor) {
      const int sector = sectorOf(q, record.at);
      for (std::size_t i = 0; i < record.ids.size(); ++i) {
        sectors.add(sector, key);
        ++ex().num_infObj;
      }
    }
    for (const Neighbour& t : record.neighbours) {
      std::uint32_t& seen = w.visited[static_cast<std::size_t>(t.site)];
      if (seen == stamp) continue;
      seen = stamp;
      w.heap.emplace_back(roundedSquaredDistance(q, t.at), t.site);
      std::push_heap(w.heap.begin(), w.heap.end(), kLater);
    }
  }
  csdRun().sitesPopped += static_cast<long long>(w.popped.size());
}

// ---- Queries -----------------------------------------------------------------------------------

void progressLine(int qid) {
  if (qid % 100 == 0) *ex().progress << "query num" << qid << std::endl;
}

// The site the expansions from q start at: q's own facility's, or the nearest facility's; and
// where it lies.
int startSite(const CPoint& q, int own, Working& w, CPoint* at) {
  const int id = own != 0 ? own : nearestFacility(q, Phase::Prune, w);
  *at = *ex().facilityTable.find(id);
  return siteOfFacility(id);
}

bool drawing() { return ex().pruningTrace != nullptr; }

void startPicture(const CPoint& q, double r2q) {
  Picture& picture = csdRun().picture;
  picture = Picture{};
  picture.q = q;
  picture.r2q = r2q;
}

void monoQuery(int qid) {
  queryInfo& record = *ex().queryTable[qid];
  const CPoint q = *record.loc;
  const int k = ex().k;
  const int own = queryOwnFacility(qid);
  Working& w = working();
  conic::Counters& counters = csdRun().conic;

  ex().p1_util.start();
  CPoint s0At;
  const int s0 = startSite(q, own, w, &s0At);
  double box[2][2];
  facilityBox(box[0], box[1]);
  double reach[6];
  sectorReach(q, box[0], box[1], reach);
  SectorLists sectors(k, reach);
  const double floor = pruneFloor(q);
  filter(w, q, s0At, s0, sectors, floor);
  ex().p1_util.stop(ex().p1_time);

  ex().p2_util.start();
  // q's own k-th distance: the kNN disk.
  const double r2q = kthSquared(w, q, s0At, s0, k, own, 0);
  if (drawing()) startPicture(q, r2q);
  const uint32_t query = ++w.query;
  if (w.focusOf.size() != static_cast<std::size_t>(siteCount())) {
    w.focusOf.assign(static_cast<std::size_t>(siteCount()), -1);
    w.focusStamp.assign(static_cast<std::size_t>(siteCount()), 0);
  }
  w.foci.clear();
  std::array<int, 64> seen{};
  for (const Working::Popped& s : w.popped) {
    const CPoint& x = s.record.at;
    // A site within 1e-7 of q on both axes counts as q's own (q's own facility's site among them).
    if (x.isSame(&q)) continue;
    if (s.key >= floor && sectors.pruned(sectorOf(q, x), s.key)) {
      if (drawing()) csdRun().picture.candidates.push_back({x, conic::Settled::Pruned, false, -1});
      continue;
    }
    ex().UCandidates += 1;
    const conic::Candidate c = conic::candidateOf(x, q);
    bool answer = false;
    int decider = -1;
    conic::Settled how = conic::Settled::Searched;
    if (conic::insideKnnRegion(c, r2q)) {
      ++counters.knnRegion;
      answer = true;
      how = conic::Settled::KnnRegion;
      decider = kKnnFocus;
    } else {
      conic::Verdict verdict = conic::Verdict::Undecided;
      int n = 0;
      for (const Neighbour& t : s.record.neighbours) {
        const std::size_t ts = static_cast<std::size_t>(t.site);
        if (w.focusStamp[ts] != query) continue;
        const int f = w.focusOf[ts];
        if (f < 0 || std::find(seen.begin(), seen.begin() + n, f) != seen.begin() + n) continue;
        if (n < static_cast<int>(seen.size())) seen[static_cast<std::size_t>(n++)] = f;
        verdict = conic::decide(c, w.foci[static_cast<std::size_t>(f)]);
        if (verdict != conic::Verdict::Undecided) {
          decider = f;
          break;
        }
      }
      if (verdict == conic::Verdict::Answer) {
        ++counters.ellipse;
        answer = true;
        how = conic::Settled::Ellipse;
      } else if (verdict == conic::Verdict::NotAnswer) {
        ++counters.hyperbola;
        how = conic::Settled::Hyperbola;
      } else {
        ++counters.searched;
        // The other facilities at x count at distance 0: only one of its identifiers is left out.
        const double r2x = kthSquared(w, x, x, s.site, k, s.record.ids.front(), own);
        bool exact = false;
        CPoint at = x, query_ = q;
        answer = answerByRadius(&at, &query_, r2x, k, own, true, w.count, &exact);
        if (exact) ++counters.exactCounts;
        w.foci.push_back({x, r2x, answer});
        decider = static_cast<int>(w.foci.size()) - 1;
      }
    }
    w.focusStamp[static_cast<std::size_t>(s.site)] = query;
    w.focusOf[static_cast<std::size_t>(s.site)] = decider;
    if (answer) {
      for (int id : s.record.ids) record.rknnSet.insert(id);
    }
    if (drawing()) {
      csdRun().picture.candidates.push_back({x, how, answer, decider >= 0 ? decider : -1});
    }
  }
  if (drawing()) csdRun().picture.foci = w.foci;
  ex().p2_util.stop(ex().p2_time);
}

// The bounding box of the users: the union of the user tree root's entries.
void userBox(double lo[2], double hi[2]) {
  CNode* root = ex().Utree->getRoot();
  root->load();
  lo[0] = lo[1] = kInf;
  hi[0] = hi[1] = -kInf;
  for (long i = 0; i < root->m_numEntries; ++i) {
    const CEntry* e = root->getEntry(i);
    for (int a = 0; a < 2; ++a) {
      lo[a] = std::min(lo[a], e->m_mbr->getLow()[a]);
      hi[a] = std::max(hi[a], e->m_mbr->getHigh()[a]);
    }
  }
}

void biQuery(int qid) {
  queryInfo& record = *ex().queryTable[qid];
  const CPoint q = *record.loc;
  const int k = ex().k;
  const int own = queryOwnFacility(qid);
  Working& w = working();

  ex().p1_util.start();
  CPoint s0At;
  const int s0 = startSite(q, own, w, &s0At);
  double box[2][2];
  facilityBox(box[0], box[1]);
  double reach[6];
  sectorReach(q, box[0], box[1], reach);
  SectorLists sectors(k, reach);
  const double floor = pruneFloor(q);
  filter(w, q, s0At, s0, sectors, floor);
  ex().p1_util.stop(ex().p1_time);

  // The candidate users: those within the sectors' reach, clipped to the users' box, that no
  // sector prunes.
  ex().p2_util.start();
  double users[2][2];
  userBox(users[0], users[1]);
  double userReach[6];
  sectorReach(q, users[0], users[1], userReach);
  double lambda = 0;
  for (int i = 0; i < 6; ++i) {
    lambda = std::max(lambda, std::min(sectors.rho2(i) / (1 - kPruneRel), userReach[i]));
  }
  lambda *= 1 + kStopSlack;
  w.users.clear();
  walkUserTree(
      w.stack, [&](CEntry* node) { return !(node->m_mbr->getMinDist(&q) > lambda); },
      [&](CEntry* user) {
        const CPoint u(user->m_mbr->getLow());
        const double d = roundedSquaredDistance(u, q);
        if (d > lambda) return;
        if (d >= floor && sectors.pruned(sectorOf(q, u), d)) return;
        ex().UCandidates += 1;
        w.users.emplace_back(static_cast<int>(-user->m_id), u);
      });

  ex().verify_util.start();
  const double r2q = kthSquared(w, q, s0At, s0, k, own, 0);
  if (drawing()) startPicture(q, r2q);
  CPoint query = q;
  const auto search = [&](int, const CPoint& x) {
    CPoint at = x;
    conic::Searched s{};
    const int nearest = nearestFacility(x, Phase::Verify, w);
    s.r2 = kthSquared(w, x, *ex().facilityTable.find(nearest), siteOfFacility(nearest), k, own, 0);
    s.answer = answerByRadius(&at, &query, s.r2, k, own, false, w.count, &s.exactCount);
    return s;
  };
  const bool draw = drawing();
  const auto observe = [&](const CPoint& x, conic::Settled how, bool answer, int focus) {
    if (draw) csdRun().picture.candidates.push_back({x, how, answer, focus});
  };
  conic::verifyOnGrid(w.users, q, r2q, search, w.grid, csdRun().conic, record.rknnSet, observe);
  ex().verify_util.stop(ex().verify_time);
  if (draw) csdRun().picture.foci = w.grid.foci;
  ex().p2_util.stop(ex().p2_time);
}

}  // namespace

}  // namespace rknn::csd

void CSD_MONO(int q) {
  rknn::csd::prepareFacilityGraph();
  ex().isMono = true;
  rknn::csd::progressLine(q);
  rknn::csd::monoQuery(q);
  ex().isMono = false;
  traceQueryReady(q);
  resetQuery(q);
}

void CSD_BRNN(int q) {
  rknn::csd::prepareFacilityGraph();
  rknn::csd::progressLine(q);
  rknn::csd::biQuery(q);
  traceQueryReady(q);
  resetQuery(q);
}

void releaseCsdRecord(queryInfo&) {}

void printCsdReport(std::ostream& out) {
  rknn::conic::printCounters(out, rknn::csd::csdRun().conic);
  out << "CSD filter sites popped:  " << rknn::csd::csdRun().sitesPopped << std::endl;
}
