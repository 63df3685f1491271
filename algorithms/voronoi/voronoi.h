// The Voronoi family: the VoR-tree (the facility R*-tree as rtree_gen builds it, plus the Voronoi
// file of index/voronoi_file.h), the Voronoi-based k-nearest-neighbour search VR-kNN, and VR-RkNN
// in its monochromatic (23) and bichromatic (24) forms.
//
// This header is the family's interface for other families (CSD-RkNN runs on the VoR-tree and
// VR-kNN): prepare() for the run's Voronoi file, readSite() for a charged record read, the nearest
// site of a location, and the two VR-kNN searches.
//
// Lemmas the searches rely on (sites = distinct facility locations, G = the Delaunay graph of the
// file; x any location):
//  L2 (strict descent) If site s is not a nearest site of x, some neighbour t of s is strictly
//     closer to x than s; the nearest sites of x are connected in G. (Walk from s towards x: the
//     segment leaves V(s) through an edge or a vertex of V(s); either gives a neighbour strictly
//     closer. The nearest sites lie on the empty circle around x, consecutive ones are neighbours.)
//  L3 (expansion order) Start at a nearest site of x, pop sites from a heap keyed by distance to x,
//     push the unvisited neighbours of every popped site: every unvisited site is at least as far
//     from x as some site in the heap (follow strict descent from it until a visited site; the step
//     before is unvisited, so that visited site is still in the heap). Hence once the smallest key
//     exceeds T (with the rounding margin), no unvisited facility is strictly closer than T.
// Both hold for every supergraph of the Voronoi neighbour graph on the same sites, so for the
// edges of any Delaunay triangulation, whatever diagonals it chose for cocircular sites.
//
// Reads. A record read goes through the run's simulated node buffer with identifier
// kBufferIdBase + block, for every block the record touches. The phase decides the counters:
//   Prune   every block missed by the buffer: PRUNE_PHASE_IO;
//   Refine  every block missed by the buffer: REFINE_PHASE_IO;
//   Verify  every block read: VERIFY_PHASE_IO; those missed: VERIFY_BUFFERED_IO as well;
// and in every phase the run state's voronoiReads (every block read) and voronoiMisses. Node
// reads of the facility R*-tree (the nearest site of a free location) count as every tree read
// of their phase does, and in FACILITY_TREE_IO. VR-RkNN charges its filter to Prune, the user-tree
// search of the bichromatic candidates to Refine, the verification to Verify.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "index/voronoi_file.h"
#include "run/experiment.h"

struct queryInfo;

namespace rknn::voronoi {

enum class Phase { Prune, Refine, Verify };

// The frontier of an expansion: (rounded squared distance, site), smallest key first, equal keys
// by site number: a strict order of the items (a site is pushed once per search), so the pops
// come in one order whatever the heap's shape, and with them the record reads. A four-way heap:
// half the levels of a binary one, and a node's children share a cache line.
using SiteItem = std::pair<double, int32_t>;

inline bool sitePrecedes(const SiteItem& a, const SiteItem& b) {
  return a.first < b.first || (a.first == b.first && a.second < b.second);
}

inline void pushSite(std::vector<SiteItem>& h, const SiteItem& item) {
  std::size_t i = h.size();
  h.emplace_back();
  while (i > 0) {
    const std::size_t parent = (i - 1) / 4;
    if (!sitePrecedes(item, h[parent])) break;
    h[i] = h[parent];
    i = parent;
  }
  h[i] = item;
}

inline SiteItem popSite(std::vector<SiteItem>& h) {
  const SiteItem top = h[0];
  const SiteItem last = h.back();
  h.pop_back();
  const std::size_t n = h.size();
  if (n == 0) return top;
  std::size_t i = 0;
  for (;;) {
    const std::size_t first = 4 * i + 1;
    if (first >= n) break;
    std::size_t best = first;
    const std::size_t end = first + 4 < n ? first + 4 : n;
    for (std::size_t c = first + 1; c < end; ++c) {
      if (sitePrecedes(h[c], h[best])) best = c;
    }
    if (!sitePrecedes(h[best], last)) break;
    h[i] = h[best];
    i = best;
  }
  h[i] = last;
  return top;
}

// Facilities a search leaves out, by identifier (0: none; identifiers are positive).
struct Exclusions {
  int32_t a = 0;
  int32_t b = 0;
  bool has(int32_t id) const { return id == a || id == b; }
};

// One facility found by a search, with its site and its rounded squared distance
// D = dx * dx + dy * dy (x term first, from the searched location).
struct Found {
  int32_t facility = 0;
  int32_t site = -1;
  double d2 = 0;
};

// For drawing: what the last query did (kept only while a pruning trace is attached).
struct QueryPicture {
  double qx = 0, qy = 0;
  std::vector<int32_t> popped;                   // sites the filter popped, in order
  std::vector<int32_t> candidates;               // candidate facilities (23) or users (24)
  std::vector<std::pair<double, double>> candidateLocations;  // theirs, in the same order
  double sectorRadius2[6] = {0, 0, 0, 0, 0, 0};  // the filter's final bound per sector
};

struct RunState {
  bool ready = false;
  const CRTree* ftree = nullptr;
  Diagram diagram;
  std::string file;
  bool madeInThisRun = false;
  double preparedSeconds = 0;  // loading or making the file in this run
  // Over the whole run: Voronoi blocks read (buffer hits included) and missed by the buffer.
  uint64_t voronoiReads = 0;
  uint64_t voronoiMisses = 0;
  uint64_t sitesPopped = 0;  // by every search of the run, filters included
  // Scratch of the searches, kept from one query to the next.
  std::vector<uint32_t> mark;
  uint32_t epoch = 0;
  std::vector<std::pair<double, int32_t>> heap;
  std::vector<Found> found;
  QueryPicture picture;
};
inline RunState& voronoiRun() { return ex().state<RunState>(); }

// Loads the Voronoi file of the experiment's facility tree, or makes it (and saves it beside the
// tree) when it is missing or stale (one line on standard error says why), unless it is ready.
// Its time is not charged to any query. A damaged file throws rknn::InputError (one line, naming
// the file). force: made anew even where a sound file is.
const Diagram& prepare(bool force = false);

// Charges one read of site s's record (every block it touches) to `phase`.
void readSite(int32_t s, Phase phase);

// A nearest site of (x, y), exactly: a best-first search of the facility R*-tree (its node reads
// charged to `phase`) gives a start, and strict descent (L2, exact comparisons, records charged
// to `phase`) ends at a site no neighbour of which is strictly closer, which is a nearest one.
int32_t nearestSite(double x, double y, Phase phase);
// The same from a known start site (no tree search): strict descent from `start`.
int32_t descendToNearest(int32_t start, double x, double y, Phase phase);

// VR-kNN: the k nearest facilities of (x, y) other than those of `skip`, nearest first, ties in
// any order, found by expanding from `start` (which must be a nearest site of (x, y): its own
// site, or one from nearestSite). The order is exact: by the exact distance, whatever the
// rounding. Fewer than k when fewer remain. Each popped site's record is charged to `phase`.
void kNearest(double x, double y, int k, int32_t start, Exclusions skip, Phase phase,
              std::vector<Found>& out);
// The k-th of them (exact k-th distance), or facility 0 when fewer than k remain.
Found kthNearest(double x, double y, int k, int32_t start, Exclusions skip, Phase phase);

// Whether fewer than k facilities other than those of `skip` are strictly closer to (x, y) than
// (tx, ty) is, every "closer" decided exactly (geometry/exact_predicates.h); `start` as above. It
// stops as soon as the k-th is found, or once the heap's smallest key proves every unvisited
// facility no closer (L3). This is the workbench's answer test: p is an answer of q exactly when
// fewerThanKCloser(p, q, k, site(p), {own(q), p}) (monochromatic) or (u, q, k, ..., {}) (bi).
bool fewerThanKCloser(double x, double y, double tx, double ty, int k, int32_t start,
                      Exclusions skip, Phase phase);

}  // namespace rknn::voronoi

// Per-query drivers; each fills queryTable[q]->rknnSet and ends with resetQuery(q).
void VR_MONO(int q);
void VR_BRNN(int q);
void releaseVoronoiRecord(queryInfo& record);
// The report's Voronoi lines (the file's build time, size and reads).
void printVoronoiReport(std::ostream& out);
