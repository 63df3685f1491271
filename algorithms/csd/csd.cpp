// CSD-RkNN's drivers (csd.h): the expansions along the facility graph, the six-sector filter, and
// the two verifications.
#include "algorithms/csd/csd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <random>
#include <vector>

#include "algorithms/range_count/range_count.h"
#include "algorithms/voronoi/voronoi.h"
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
  };
  std::vector<Popped> popped;
  std::vector<std::pair<int, CPoint>> users;
  std::vector<CEntry*> stack;
  conic::GridWorking grid;
  // The searches' frontier and the sites they popped (best: their k smallest keys).
  std::vector<std::pair<double, int32_t>> frontier;
  struct Reached {
    int32_t site;
    int32_t count;  // facilities of the site the search counts
    double key;
  };
  std::vector<Reached> reached;
};
using Reached = Working::Reached;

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

// ---- The facility graph (the VoR-tree's Voronoi file) ---------------------------------------

using voronoi::Phase;

const voronoi::Diagram& diagram() { return voronoi::voronoiRun().diagram; }

CPoint siteAt(int site) {
  const voronoi::Diagram& d = diagram();
  return {d.x[static_cast<std::size_t>(site)], d.y[static_cast<std::size_t>(site)]};
}

// ---- The searches: VR-kNN for the k-th distance and the verdict -----------------------------
//
// The expansion of voronoi::kNearest (L3 of algorithms/voronoi/voronoi.h): sites popped from a
// heap keyed by rounded squared distance from x, ties by site number (a strict order, so the pops
// and with them the record reads are exactly VR-kNN's), the unvisited neighbours of every popped
// site pushed, the search over once k facilities are collected and the smallest key lies beyond
// the k-th smallest (every unvisited site is then exactly farther). Only the k-th smallest key is
// kept, in a max-heap: the radius the conic tests take. The verdict needs the exact k-th facility
// only where the radius lies within rounding of q's distance; there the popped sites are sorted
// exactly, as VR-kNN sorts what it found, and elsewhere the radius decides.

using Item = voronoi::SiteItem;
void pushItem(std::vector<Item>& h, const Item& item) { voronoi::pushSite(h, item); }
Item popItem(std::vector<Item>& h) { return voronoi::popSite(h); }

// VR-kNN's stop: a smallest key beyond t by the rounding of squared distances (relative 5e-16
// and a few units of the smallest subnormal) proves every unvisited site exactly farther than t.
bool beyond(double key, double t) { return key > t * (1 + kStopSlack) + 0x1p-990; }

// a is clearly below b: rounded squared distances this far apart order their exact values so.
bool clearlyBelow(double a, double b) { return b - a > (a + b) * 0x1p-40 + 0x1p-990; }

// What a search says of x: its k-th smallest rounded squared facility distance (the query's own
// facility and `skip` left out), by expanding from `start`, a nearest site of x, and from it the
// exact verdict: x is an answer exactly when fewer than k facilities are strictly closer than q
// (ties do not eliminate).
conic::Searched search(Working& w, const CPoint& x, const CPoint& q, int k, int start, int own,
                       int skip) {
  const voronoi::Diagram& d = diagram();
  if (k <= 0 || start < 0) return {kInf, true, false};
  voronoi::RunState& vr = voronoi::voronoiRun();
  const uint32_t stamp = nextStamp(w, static_cast<std::size_t>(d.sites()));
  std::vector<Item>& frontier = w.frontier;
  std::vector<double>& best = w.best;
  frontier.clear();
  best.clear();
  w.reached.clear();
  const double px = x.coord[0], py = x.coord[1];
  const auto keyOf = [&](double ax, double ay) {
    const double dx = px - ax, dy = py - ay;
    return dx * dx + dy * dy;
  };
  const std::size_t k_ = static_cast<std::size_t>(k);
  w.visited[static_cast<std::size_t>(start)] = stamp;
  pushItem(
      frontier,
      {keyOf(d.x[static_cast<std::size_t>(start)], d.y[static_cast<std::size_t>(start)]), start});
  while (!frontier.empty()) {
    if (best.size() == k_ && beyond(frontier.front().first, best.front())) break;
    const auto [key, site] = popItem(frontier);
    voronoi::readSite(site, Phase::Verify);
    ++vr.sitesPopped;
    const auto i = static_cast<std::size_t>(site);
    int count = 0;
    for (int32_t j = d.idStart[i]; j < d.idStart[i + 1]; ++j) {
      const int32_t id = d.ids[static_cast<std::size_t>(j)];
      if (id == own || id == skip) continue;
      ++count;
      if (best.size() < k_) {
        best.push_back(key);
        std::push_heap(best.begin(), best.end());
      } else if (key < best.front()) {
        std::pop_heap(best.begin(), best.end());
        best.back() = key;
        std::push_heap(best.begin(), best.end());
      }
    }
    if (count > 0) w.reached.push_back({site, count, key});
    for (int32_t j = d.nbrStart[i]; j < d.nbrStart[i + 1]; ++j) {
      const int32_t t = d.nbr[static_cast<std::size_t>(j)];
      uint32_t& seen = w.visited[static_cast<std::size_t>(t)];
      if (seen == stamp) continue;
      seen = stamp;
      const double* at = &d.nbrXY[2 * static_cast<std::size_t>(j)];
      pushItem(frontier, {keyOf(at[0], at[1]), t});
    }
  }
  if (best.size() < k_) return {kInf, true, false};
  const double r2 = best.front();
  const double dq = roundedSquaredDistance(x, q);
  if (clearlyBelow(dq, r2)) return {r2, true, false};
  if (clearlyBelow(r2, dq)) return {r2, false, false};
  // Within rounding: the exact k-th facility, compared with q exactly.
  std::sort(w.reached.begin(), w.reached.end(), [&](const Reached& a, const Reached& b) {
    if (a.site == b.site) return false;
    const auto ia = static_cast<std::size_t>(a.site), ib = static_cast<std::size_t>(b.site);
    const int c = signFromRounded(a.key, b.key, px, py, d.x[ia], d.y[ia], d.x[ib], d.y[ib]);
    return c != 0 ? c < 0 : a.site < b.site;
  });
  int seenSoFar = 0;
  for (const Reached& r : w.reached) {
    seenSoFar += r.count;
    if (seenSoFar >= k) return {r2, !strictlyCloser(x, siteAt(r.site), q), false};
  }
  return {kInf, true, false};  // not reached: k facilities were collected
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
void facilityBox(double lo[2], double hi[2]) {
  const voronoi::Diagram& d = diagram();
  lo[0] = d.minX;
  lo[1] = d.minY;
  hi[0] = d.maxX;
  hi[1] = d.maxY;
}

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

// The filter: pops facility sites from s0 (a nearest site of q) in increasing distance from q,
// files each eligible facility into its sector, and stops when every sector is closed. The popped
// sites, in pop order, are left in w.popped.
void filter(Working& w, const CPoint& q, int s0, SectorLists& sectors, double floor) {
  const voronoi::Diagram& d = diagram();
  const uint32_t stamp = nextStamp(w, static_cast<std::size_t>(d.sites()));
  w.heap.clear();
  w.popped.clear();
  w.heap.emplace_back(roundedSquaredDistance(q, siteAt(s0)), s0);
  w.visited[static_cast<std::size_t>(s0)] = stamp;
  while (!w.heap.empty()) {
    const double key = w.heap.front().first;
    if (key * (1 - kStopSlack) > sectors.reach()) break;
    std::pop_heap(w.heap.begin(), w.heap.end(), kLater);
    const int site = w.heap.back().second;
    w.heap.pop_back();
    voronoi::readSite(site, Phase::Prune);
    ++voronoi::voronoiRun().sitesPopped;
    w.popped.push_back({site, key});
    const std::size_t i = static_cast<std::size_t>(site);
    if (key >= floor) {
      const int sector = sectorOf(q, siteAt(site));
      for (int32_t j = d.idStart[i]; j < d.idStart[i + 1]; ++j) {
        sectors.add(sector, key);
        ++ex().num_infObj;
      }
    }
    for (int32_t j = d.nbrStart[i]; j < d.nbrStart[i + 1]; ++j) {
      const int32_t t = d.nbr[static_cast<std::size_t>(j)];
      uint32_t& seen = w.visited[static_cast<std::size_t>(t)];
      if (seen == stamp) continue;
      seen = stamp;
      const CPoint at(d.nbrXY[2 * static_cast<std::size_t>(j)],
                      d.nbrXY[2 * static_cast<std::size_t>(j) + 1]);
      w.heap.emplace_back(roundedSquaredDistance(q, at), t);
      std::push_heap(w.heap.begin(), w.heap.end(), kLater);
    }
  }
  csdRun().sitesPopped += static_cast<long long>(w.popped.size());
}

// ---- Queries -----------------------------------------------------------------------------------

void progressLine(int qid) {
  if (qid % 100 == 0) *ex().progress << "query num" << qid << std::endl;
}

// The site the expansions from q start at: q's own facility's, or a nearest site of q.
int startSite(const CPoint& q, int own) {
  if (own != 0) return diagram().siteOf(own);
  return voronoi::nearestSite(q.coord[0], q.coord[1], Phase::Prune);
}

// The filter both forms begin with: the expansion from q's site into the six sectors, each
// closed by the facilities' box.
struct Filtered {
  int s0;        // the site the expansions from q start at
  double floor;  // the pruning floor
  SectorLists sectors;
};

Filtered sectorFilter(Working& w, const CPoint& q, int own, int k) {
  const int s0 = startSite(q, own);
  double box[2][2];
  facilityBox(box[0], box[1]);
  double reach[6];
  sectorReach(q, box[0], box[1], reach);
  Filtered f{s0, pruneFloor(q), SectorLists(k, reach)};
  filter(w, q, s0, f.sectors, f.floor);
  return f;
}

bool drawing() { return ex().pruningTrace != nullptr; }

void startPicture(const CPoint& q, double r2q, const Working& w) {
  Picture& picture = csdRun().picture;
  picture = Picture{};
  picture.q = q;
  picture.r2q = r2q;
  picture.sitesPopped = static_cast<int>(w.popped.size());
}

void monoQuery(int qid) {
  queryInfo& record = *ex().queryTable[qid];
  const CPoint q = *record.loc;
  const int k = ex().k;
  const int own = queryOwnFacility(qid);
  Working& w = working();
  conic::Counters& counters = csdRun().conic;

  ex().p1_util.start();
  // Named apart rather than bound as a structure: lambdas below capture them.
  const Filtered filtered = sectorFilter(w, q, own, k);
  const int s0 = filtered.s0;
  const double floor = filtered.floor;
  const SectorLists& sectors = filtered.sectors;
  ex().p1_util.stop(ex().p1_time);

  ex().p2_util.start();
  // q's own k-th distance: the kNN disk.
  const double r2q = search(w, q, q, k, s0, own, 0).r2;
  if (drawing()) startPicture(q, r2q, w);
  const uint32_t query = ++w.query;
  const voronoi::Diagram& d = diagram();
  if (w.focusOf.size() != static_cast<std::size_t>(d.sites())) {
    w.focusOf.assign(static_cast<std::size_t>(d.sites()), -1);
    w.focusStamp.assign(static_cast<std::size_t>(d.sites()), 0);
  }
  w.foci.clear();
  if (csdRun().shuffleSeed != 0) {
    std::mt19937 random(csdRun().shuffleSeed + static_cast<uint32_t>(qid));
    std::shuffle(w.popped.begin(), w.popped.end(), random);
  }
  std::array<int, 64> seen{};
  for (const Working::Popped& s : w.popped) {
    const CPoint x = siteAt(s.site);
    const std::size_t si = static_cast<std::size_t>(s.site);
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
      for (int32_t j = d.nbrStart[si]; j < d.nbrStart[si + 1]; ++j) {
        const std::size_t ts = static_cast<std::size_t>(d.nbr[static_cast<std::size_t>(j)]);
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
        const conic::Searched found = search(w, x, q, k, s.site, own, d.ids[d.idStart[si]]);
        answer = found.answer;
        w.foci.push_back({x, found.r2, answer});
        decider = static_cast<int>(w.foci.size()) - 1;
      }
    }
    w.focusStamp[static_cast<std::size_t>(s.site)] = query;
    w.focusOf[static_cast<std::size_t>(s.site)] = decider;
    if (answer) {
      for (int32_t j = d.idStart[si]; j < d.idStart[si + 1]; ++j) {
        record.rknnSet.insert(d.ids[static_cast<std::size_t>(j)]);
      }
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
  // Named apart rather than bound as a structure: lambdas below capture them.
  const Filtered filtered = sectorFilter(w, q, own, k);
  const int s0 = filtered.s0;
  const double floor = filtered.floor;
  const SectorLists& sectors = filtered.sectors;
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
  const double r2q = search(w, q, q, k, s0, own, 0).r2;
  if (drawing()) startPicture(q, r2q, w);
  const auto searchUser = [&](int, const CPoint& x) {
    const int start = voronoi::nearestSite(x.coord[0], x.coord[1], Phase::Verify);
    return search(w, x, q, k, start, own, 0);
  };
  w.grid.shuffleSeed =
      csdRun().shuffleSeed != 0 ? csdRun().shuffleSeed + static_cast<uint32_t>(qid) : 0;
  const bool draw = drawing();
  const auto observe = [&](const CPoint& x, conic::Settled how, bool answer, int focus) {
    if (draw) csdRun().picture.candidates.push_back({x, how, answer, focus});
  };
  conic::verifyOnGrid(w.users, q, r2q, searchUser, w.grid, csdRun().conic, record.rknnSet, observe);
  ex().verify_util.stop(ex().verify_time);
  if (draw) csdRun().picture.foci = w.grid.foci;
  ex().p2_util.stop(ex().p2_time);
}

}  // namespace

}  // namespace rknn::csd

void CSD_MONO(int q) {
  rknn::voronoi::prepare();
  ex().isMono = true;
  rknn::csd::progressLine(q);
  rknn::csd::monoQuery(q);
  ex().isMono = false;
  traceQueryReady(q);
  resetQuery(q);
}

void CSD_BRNN(int q) {
  rknn::voronoi::prepare();
  rknn::csd::progressLine(q);
  rknn::csd::biQuery(q);
  traceQueryReady(q);
  resetQuery(q);
}

void releaseCsdRecord(queryInfo&) {}

void printCsdReport(std::ostream& out) {
  printVoronoiReport(out);
  rknn::conic::printCounters(out, rknn::csd::csdRun().conic);
  out << "CSD filter sites popped:  " << rknn::csd::csdRun().sitesPopped << std::endl;
}
