// VR-RkNN: the six-sector filter run as a Voronoi expansion from q, then each candidate verified by
// VR-kNN from its own site (monochromatic) or from its nearest facility site (bichromatic).
//
// Lemmas relied on here, besides L2 and L3 of voronoi.h:
//  L4 (six sectors, tie-exact) If p and g lie in one 60-degree sector around q (angle pqg at most
//     60 degrees) and 0 < d(q,g) < d(q,p), then d(p,g) < d(p,q): with a = d(q,p), b = d(q,g),
//     d(p,g)^2 = a^2 + b^2 - 2ab cos(pqg) <= a^2 - b(a - b) < a^2. So k such facilities g (none of
//     them q's own facility, nor p) make p no answer. Facilities at q's location (b = 0) never
//     count, and neither do those exactly as far from q as p.
//  L6 (box closure) Every facility lies in the facilities' bounding box, so no facility of sector
//     i is farther from q than the farthest point of the sector clipped to the box.
// With rounding: g counts against p only when D(q,g) >= kPruneMin and
// D(q,g) <= (1 - kPruneRel) D(q,p), both in double. Directions are rounded by far less than 1e-14
// rad, so the true angle is below 60 degrees + 1e-14, and the true gap d(p,q)^2 - d(p,g)^2 >=
// b (a - b - 2e-14 a) is positive since b <= (1 - 1e-6 + 1e-15) a; the reference's exact
// comparison then finds g strictly closer. kPruneMin keeps every such distance a normal number.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <queue>

#include "algorithms/range_count/range_count.h"
#include "algorithms/voronoi/voronoi.h"
#include "geometry/constants.h"
#include "geometry/exact_predicates.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/kept_storage.h"
#include "run/pruning_trace.h"
#include "run/query_record.h"
#include "run/user_tree_walk.h"

namespace rknn::voronoi {

namespace {

constexpr double kPruneRel = 2e-6;
constexpr double kPruneMin = 1e-200;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSector = 3.14159265358979323846 / 3;
constexpr double kWiden = 1e-9;  // radians by which the box closure widens every sector

double squared(double ax, double ay, double bx, double by) {
  const double dx = ax - bx, dy = ay - by;
  return dx * dx + dy * dy;
}

// The sector 0..5 of the direction (dx, dy) != 0: half-open 60-degree wedges counter-clockwise
// from the positive x axis.
int sectorOf(double dx, double dy) {
  double a = std::atan2(dy, dx);
  if (a < 0) a += 2 * 3.14159265358979323846;
  const int s = static_cast<int>(a / kSector);
  return std::clamp(s, 0, 5);
}

// The exit distance from q along direction (cx, cy) out of the box, or -1 when the ray misses it.
double rayExit(double qx, double qy, double cx, double cy, double lx, double ly, double hx,
               double hy) {
  double enter = 0, exit = kInf;
  const double q[2] = {qx, qy}, c[2] = {cx, cy}, lo[2] = {lx, ly}, hi[2] = {hx, hy};
  for (int a = 0; a < 2; ++a) {
    if (std::fabs(c[a]) < 1e-300) {
      if (q[a] < lo[a] || q[a] > hi[a]) return -1;
      continue;
    }
    double t1 = (lo[a] - q[a]) / c[a], t2 = (hi[a] - q[a]) / c[a];
    if (t1 > t2) std::swap(t1, t2);
    enter = std::max(enter, t1);
    exit = std::min(exit, t2);
  }
  return exit >= enter ? exit : -1;
}

// L6: per sector, an outward-rounded squared bound on the distance from q of every point of the
// box in the sector. The farthest point of a wedge clipped to the box is q, a box corner inside the
// wedge or where a side ray leaves the box; the wedge is widened by kWiden so that a point whose
// computed sector is i lies inside it although its direction is rounded.
void boxBounds(double qx, double qy, double lx, double ly, double hx, double hy, double out[6]) {
  const double corners[4][2] = {{lx, ly}, {hx, ly}, {lx, hy}, {hx, hy}};
  const double diag = std::sqrt(squared(lx, ly, hx, hy));
  for (int i = 0; i < 6; ++i) {
    const double a0 = i * kSector - kWiden, a1 = (i + 1) * kSector + kWiden;
    double far = (qx >= lx && qx <= hx && qy >= ly && qy <= hy) ? 0 : -1;
    for (const auto& c : corners) {
      const double dx = c[0] - qx, dy = c[1] - qy;
      if (dx == 0 && dy == 0) {
        far = std::max(far, 0.0);
        continue;
      }
      double a = std::atan2(dy, dx);
      if (a < a0) a += 2 * 3.14159265358979323846;
      if (a >= a0 && a <= a1) far = std::max(far, std::sqrt(dx * dx + dy * dy));
    }
    for (double a : {a0, a1}) {
      far = std::max(far, rayExit(qx, qy, std::cos(a), std::sin(a), lx, ly, hx, hy));
    }
    if (far < 0) {
      out[i] = 0;  // the sector misses the box: it holds no facility
      continue;
    }
    const double r = far * (1 + 1e-9) + 1e-9 * diag;
    out[i] = r * r * (1 + 1e-9);
  }
}

// Whether the closed rectangle meets sector i widened by kWiden: its part of the plane is convex,
// so it meets the rectangle exactly when it holds a corner, or a side ray of it crosses the
// rectangle, or q lies in the rectangle.
bool rectangleMeetsSector(double qx, double qy, double lx, double ly, double hx, double hy, int i) {
  if (qx >= lx && qx <= hx && qy >= ly && qy <= hy) return true;
  const double a0 = i * kSector - kWiden, a1 = (i + 1) * kSector + kWiden;
  const double corners[4][2] = {{lx, ly}, {hx, ly}, {lx, hy}, {hx, hy}};
  for (const auto& c : corners) {
    double a = std::atan2(c[1] - qy, c[0] - qx);
    if (a < a0) a += 2 * 3.14159265358979323846;
    if (a >= a0 && a <= a1) return true;
  }
  for (double a : {a0, a1}) {
    if (rayExit(qx, qy, std::cos(a), std::sin(a), lx, ly, hx, hy) >= 0) return true;
  }
  return false;
}

// The filter's record of a popped site.
struct Popped {
  int32_t site;
  double d2;   // D(q, site)
  int sector;  // -1 at q's location
};

struct Filter {
  std::vector<Popped> popped;
  double rho2[6];  // per sector the k-th smallest eligible D(q, g), +inf with fewer than k
  // Whether a point at squared distance d2 from q in sector `sector` is pruned by L4.
  bool pruned(double d2, int sector) const {
    return sector >= 0 && d2 >= kPruneMin && d2 * (1 - kPruneRel) >= rho2[sector];
  }
};

// The six-sector filter as an expansion from q's nearest site in distance order (L3): each popped
// site is filed in its sector; a sector closes once it holds k eligible facilities or the radius
// passes its part of the box (L6); the expansion ends when every sector is closed. Every popped
// site is expanded, pruned or not: the proof that every unpruned facility is popped needs the
// popped sites to be all those within the radius.
void runFilter(double qx, double qy, int32_t start, int k, Filter& f) {
  RunState& s = voronoiRun();
  const Diagram& d = s.diagram;
  f.popped.clear();
  double box[6];
  boxBounds(qx, qy, d.minX, d.minY, d.maxX, d.maxY, box);
  std::priority_queue<double> lists[6];  // the k smallest eligible values per sector
  for (double& r : f.rho2) r = kInf;
  if (start < 0) return;
  // The same heap discipline as VR-kNN (voronoi_search.cpp), kept here for its own stop rule.
  using Item = std::pair<double, int32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
  if (++s.epoch == 0) {
    std::fill(s.mark.begin(), s.mark.end(), 0);
    s.epoch = 1;
  }
  auto push = [&](int32_t t) {
    s.mark[static_cast<std::size_t>(t)] = s.epoch;
    heap.emplace(
        squared(qx, qy, d.x[static_cast<std::size_t>(t)], d.y[static_cast<std::size_t>(t)]), t);
  };
  push(start);
  while (!heap.empty()) {
    double lambda = 0;
    for (int i = 0; i < 6; ++i)
      lambda = std::max(lambda, std::min(f.rho2[i] / (1 - kPruneRel), box[i]));
    const auto [key, site] = heap.top();
    if (key * (1 - 1e-12) > lambda) break;  // every sector closed
    heap.pop();
    readSite(site, Phase::Prune);
    ++s.sitesPopped;
    const auto i = static_cast<std::size_t>(site);
    const int sector = key == 0 ? -1 : sectorOf(d.x[i] - qx, d.y[i] - qy);
    f.popped.push_back({site, key, sector});
    if (sector >= 0 && key >= kPruneMin) {
      std::priority_queue<double>& list = lists[sector];
      for (int32_t j = d.idStart[i]; j < d.idStart[i + 1]; ++j) {
        if (static_cast<int>(list.size()) < k) {
          list.push(key);
        } else if (key < list.top()) {
          list.pop();
          list.push(key);
        } else {
          break;
        }
      }
      if (static_cast<int>(list.size()) == k) f.rho2[sector] = list.top();
    }
    for (int32_t j = d.nbrStart[i]; j < d.nbrStart[i + 1]; ++j) {
      const int32_t t = d.nbr[static_cast<std::size_t>(j)];
      if (s.mark[static_cast<std::size_t>(t)] != s.epoch) push(t);
    }
  }
}

bool sameAsQuery(double x, double y, double qx, double qy) {
  return std::fabs(x - qx) < kSamePointTolerance && std::fabs(y - qy) < kSamePointTolerance;
}

void printProgress(int q) {
  if (q % 100 == 0) *ex().progress << "query num " << q << std::endl;
}

void keepPicture(double qx, double qy, const Filter& f, const std::vector<int32_t>& candidates,
                 std::vector<std::pair<double, double>> locations) {
  QueryPicture& p = voronoiRun().picture;
  p.candidateLocations = std::move(locations);
  p.qx = qx;
  p.qy = qy;
  p.popped.clear();
  for (const Popped& s : f.popped) p.popped.push_back(s.site);
  p.candidates = candidates;
  for (int i = 0; i < 6; ++i) p.sectorRadius2[i] = f.rho2[i];
}

void runMono(int q) {
  static KeptStorage<Filter> kept;
  static KeptStorage<std::vector<int32_t>> keptCandidates;
  Experiment& run = ex();
  const Diagram& d = prepare();
  queryInfo& record = *run.queryTable[q];
  const double qx = record.loc->coord[0], qy = record.loc->coord[1];
  const int own = queryOwnFacility(q);
  const int k = run.k;
  Filter& f = *kept;
  std::vector<int32_t>& candidates = *keptCandidates;
  candidates.clear();

  run.p1_util.start();
  const int32_t start =
      own > 0 && d.siteOf(own) >= 0 ? d.siteOf(own) : nearestSite(qx, qy, Phase::Prune);
  runFilter(qx, qy, start, k, f);
  // Candidates: the popped facilities that L4 leaves, q's own and those taken for it excepted.
  std::vector<std::pair<int32_t, int32_t>> bySite;  // (site, facility)
  for (const Popped& p : f.popped) {
    if (f.pruned(p.d2, p.sector)) continue;
    const auto i = static_cast<std::size_t>(p.site);
    if (sameAsQuery(d.x[i], d.y[i], qx, qy)) continue;
    for (int32_t j = d.idStart[i]; j < d.idStart[i + 1]; ++j) {
      const int32_t id = d.ids[static_cast<std::size_t>(j)];
      if (id != own) bySite.emplace_back(p.site, id);
    }
  }
  // Site (Hilbert) order, so that neighbouring candidates share buffered blocks.
  std::sort(bySite.begin(), bySite.end());
  run.p1_util.stop(run.p1_time);
  run.num_infObj += static_cast<int>(f.popped.size());

  run.p2_util.start();
  run.verify_util.start();
  for (const auto& [site, id] : bySite) {
    candidates.push_back(id);
    const auto i = static_cast<std::size_t>(site);
    if (fewerThanKCloser(d.x[i], d.y[i], qx, qy, k, site, {own, id}, Phase::Verify))
      record.rknnSet.insert(id);
  }
  run.verify_util.stop(run.verify_time);
  run.p2_util.stop(run.p2_time);
  if (run.pruningTrace != nullptr) {
    std::vector<std::pair<double, double>> locations;
    for (const auto& [site, id] : bySite) {
      locations.emplace_back(d.x[static_cast<std::size_t>(site)],
                             d.y[static_cast<std::size_t>(site)]);
    }
    keepPicture(qx, qy, f, candidates, std::move(locations));
  }
}

void runBi(int q) {
  static KeptStorage<Filter> kept;
  static KeptStorage<std::vector<CEntry*>> keptStack;
  static KeptStorage<std::vector<std::pair<double, double>>> keptUsers;
  static KeptStorage<std::vector<int32_t>> keptIds;
  Experiment& run = ex();
  prepare();
  queryInfo& record = *run.queryTable[q];
  const double qx = record.loc->coord[0], qy = record.loc->coord[1];
  const int k = run.k;
  Filter& f = *kept;

  run.p1_util.start();
  const int32_t start = nearestSite(qx, qy, Phase::Prune);
  runFilter(qx, qy, start, k, f);
  run.p1_util.stop(run.p1_time);
  run.num_infObj += static_cast<int>(f.popped.size());

  run.p2_util.start();
  // Candidate users: those L4 leaves, from a walk of the user tree that reads a node unless, in
  // every sector its rectangle meets, even its nearest point to q is pruned.
  const CPoint at(qx, qy);
  std::vector<std::pair<double, double>>& users = *keptUsers;
  std::vector<int32_t>& ids = *keptIds;
  users.clear();
  ids.clear();
  walkUserTree(
      *keptStack,
      [&](CEntry* node) {
        const double m = node->m_mbr->getMinDist(&at);
        if (m < kPruneMin) return true;
        const double reach = m * (1 - kPruneRel);
        bool all = true;
        for (double r : f.rho2) all = all && reach >= r;
        if (all) return false;
        const CRectangle& r = *node->m_mbr;
        for (int i = 0; i < 6; ++i) {
          if (reach < f.rho2[i] &&
              rectangleMeetsSector(qx, qy, r.getLow(0), r.getLow(1), r.getHigh(0), r.getHigh(1), i))
            return true;
        }
        return false;
      },
      [&](CEntry* user) {
        const double ux = user->m_mbr->getLow(0), uy = user->m_mbr->getLow(1);
        const double d2 = squared(ux, uy, qx, qy);
        if (d2 > 0 && f.pruned(d2, sectorOf(ux - qx, uy - qy))) return;
        users.emplace_back(ux, uy);
        ids.push_back(static_cast<int32_t>(-static_cast<long>(user->m_id)));
      });
  run.UCandidates += static_cast<double>(users.size());

  // Each candidate from the nearest site of the one before (the walk gives users leaf by leaf, so
  // consecutive ones are near each other): strict descent finds its own nearest site (L2).
  run.verify_util.start();
  int32_t from = start;
  for (std::size_t i = 0; i < users.size() && from >= 0; ++i) {
    const auto [ux, uy] = users[i];
    from = descendToNearest(from, ux, uy, Phase::Verify);
    if (fewerThanKCloser(ux, uy, qx, qy, k, from, {}, Phase::Verify)) record.rknnSet.insert(ids[i]);
  }
  if (start < 0) {
    // No facility at all: every user is an answer.
    for (int32_t id : ids) record.rknnSet.insert(id);
  }
  run.verify_util.stop(run.verify_time);
  run.p2_util.stop(run.p2_time);
  if (run.pruningTrace != nullptr) keepPicture(qx, qy, f, ids, users);
}

}  // namespace

}  // namespace rknn::voronoi

void VR_MONO(int q) {
  rknn::voronoi::printProgress(q);
  rknn::voronoi::runMono(q);
  traceQueryReady(q);
  resetQuery(q);
}

void VR_BRNN(int q) {
  rknn::voronoi::printProgress(q);
  rknn::voronoi::runBi(q);
  traceQueryReady(q);
  resetQuery(q);
}

void releaseVoronoiRecord(queryInfo&) {}

void printVoronoiReport(std::ostream& out) {
  const rknn::voronoi::RunState& s = rknn::voronoi::voronoiRun();
  out << "Voronoi file build time (s):  " << s.diagram.buildSeconds << std::endl;
  out << "Voronoi file load time (loading or making it in this run):  " << s.preparedSeconds
      << std::endl;
  out << "Voronoi file made in this run:  " << (s.madeInThisRun ? 1 : 0) << std::endl;
  out << "Voronoi file size (bytes):  " << s.diagram.fileBytes() << std::endl;
  out << "Voronoi file blocks:  " << s.diagram.blocks << std::endl;
  out << "Voronoi sites:  " << s.diagram.sites() << std::endl;
  out << "Voronoi block reads:  " << s.voronoiReads << std::endl;
  out << "Voronoi IO (blocks missed by the buffer):  " << s.voronoiMisses << std::endl;
  out << "Voronoi sites popped:  " << s.sitesPopped << std::endl;
}
