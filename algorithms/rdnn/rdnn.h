// RdNN-tree: the precomputation baseline. Every point p that can be an answer (a user, or a
// facility in the monochromatic form) gets r2(p), the k-th smallest squared distance from p to the
// facilities (to the other facilities, by identifier, in the monochromatic form; +inf when there
// are fewer than k). p is an answer of q exactly when D(p, q) <= r2(p): fewer than k facilities are
// strictly closer to p than q exactly when the k-th smallest distance is not below D(p, q), and the
// query's own facility (a bitwise copy of q's location) is never strictly closer than q. So a
// query asks which precomputed disks contain q: one descent of the user tree (algorithm 22) or of
// the facility tree (21) whose entries carry the largest r2 below them, no pruning, no
// verification. The monochromatic form keeps the rule of every monochromatic number: a facility
// within 1e-7 of q on both axes is never an answer.
//
// The radii are kept in a file beside the trees (rdnn_file.cpp), made on the first query of a run
// that finds none, or an outdated one, and reused by every later run.
#pragma once

#include <cmath>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "run/experiment.h"

class CRTree;
struct queryInfo;

namespace rknn::rdnn {

// A tree in flat arrays, node for node and entry for entry the loaded tree it was made from:
// nodes[0] is the root, the children of an index node are consecutive nodes, the entries of a
// leaf consecutive points. Index node i reads the nodes [first, first + count), leaf i the points
// [first, first + count).
struct Node {
  double lx, ly, hx, hy;  // the node's rectangle; the whole plane for the root
  double maxR2;           // the largest r2 of the points below
  int32_t first;
  int32_t count;
  int32_t level;  // 0 for a leaf
};

struct Point {
  double x, y;
  double r2;   // the k-th smallest squared distance to the facilities; +inf when there is none
  int32_t id;  // the object id
  // A facility exactly at the k-th smallest distance, when the rounded distances prove it (every
  // facility within rounding of r2 is exactly as far as it): a query within rounding of the disk's
  // edge then decides by one exact comparison with it. -1 otherwise (a range count decides).
  int32_t kth = -1;
};

// Two rounded squared distances that differ by more than this have the order of their exact
// values: each is within a few units in the last place of its own.
inline bool clearlyBelow(double a, double b) { return b - a > (a + b) * 0x1p-44 + 0x1p-1000; }
// The wider band within which the precomputation proves every facility as far as the k-th.
inline bool withinKthBand(double a, double r2) {
  return std::fabs(a - r2) <= (a + r2) * 0x1p-42 + 0x1p-998;
}

// Leaves new elements uninitialised (resize does not zero them): the points are written once,
// on every thread, right after.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

struct FlatTree {
  std::vector<Node> nodes;
  std::vector<Point, UninitialisedAllocator<Point>> points;
  std::size_t bytes() const;
};

// The tree's nodes and points in the order above (r2 and maxR2 zero), the points copied on up to
// `threads` threads.
FlatTree flatten(const CRTree& tree, int threads = 1);

// A fingerprint of a flat tree's shape, ids and coordinates: two trees with the same fingerprint
// hold the same points in the same nodes (up to a 64-bit hash collision). The same on any number
// of threads.
uint64_t fingerprint(const FlatTree& tree, int threads = 1);

// Squared distance, x term first, as the brute-force reference computes it.
inline double squaredDistance(double ax, double ay, double bx, double by) {
  const double dx = ax - bx;
  const double dy = ay - by;
  return dx * dx + dy * dy;
}

// Squared minimum distance from (x, y) to the node's rectangle. Rounding is monotone, so it never
// exceeds squaredDistance to a point inside the rectangle.
inline double minDistance(const Node& n, double x, double y) {
  const double dx = x < n.lx ? n.lx - x : (x > n.hx ? x - n.hx : 0.0);
  const double dy = y < n.ly ? n.ly - y : (y > n.hy ? y - n.hy : 0.0);
  return dx * dx + dy * dy;
}

// What making the radii cost.
struct BuildStats {
  double seconds = 0;      // wall time of the k-nearest searches and the maxima
  uint64_t nodeReads = 0;  // facility-tree nodes read by all k-nearest searches
  uint64_t peakBytes = 0;  // the largest working memory of the build (flat trees, heaps)
  int threads = 1;
};

// The k-th smallest squared distance from (x, y) to the facilities of `facilities`, leaving out
// the point with id skipId (0: none); +inf when fewer than k remain. Adds the nodes it reads to
// *reads.
double kthSquaredDistance(const FlatTree& facilities, double x, double y, int32_t skipId, int k,
                          uint64_t* reads);

// Fills every point's r2 of `target` against `facilities` (target == &facilities: monochromatic,
// each facility leaves itself out) on `threads` threads, then every node's maxR2. The result does
// not depend on the number of threads.
BuildStats computeRadii(const FlatTree& facilities, FlatTree& target, int k, int threads);

// Every node's maxR2 from the points' r2, bottom-up.
void computeMaxima(FlatTree& tree, int threads = 1);

// The processors this process may run on (its affinity mask), at least 1.
int usableProcessors();

// ---- The precomputed file (rdnn_file.cpp) -----------------------------------------------------
// Layout, little-endian, byte offsets:
//   0 "RDNNTREE" | 8 uint32 version (1) | 12 uint32 kind (1 mono, 2 bi) | 16 int32 k |
//   20 int32 threads of the build | 24 uint64 facility-tree fingerprint |
//   32 uint64 user-tree fingerprint (mono: the facility tree's again) | 40 uint64 node count |
//   48 uint64 point count | 56 double build seconds | 64 uint64 build node reads |
//   72 uint64 build peak bytes | 80 uint64 checksum of everything after the header | 88 zero |
//   96: node count doubles maxR2, in the flat order; then per point int32 id, double r2,
//   int32 kth (the facility exactly at the k-th distance, or -1).
inline constexpr char kMagic[8] = {'R', 'D', 'N', 'N', 'T', 'R', 'E', 'E'};
inline constexpr uint32_t kVersion = 2;
inline constexpr std::size_t kHeaderBytes = 96;

struct FileHeader {
  bool mono = false;
  int k = 0;
  uint64_t facilityPrint = 0;
  uint64_t userPrint = 0;
  BuildStats stats;
};

// Writes the radii of `tree` (temporary file and rename); throws rknn::InputError when it cannot.
void saveRadii(const std::string& path, const FileHeader& header, const FlatTree& tree);

enum class LoadResult { Loaded, Missing, Stale };
// Reads the radii of `path` into `tree` (whose shape and ids must be those the file was made
// from) when the file is a sound one for `expected` (kind, k, both fingerprints). Missing: no
// file. Stale: a file made for other trees or another k (*why says which). A file that is not a
// whole, consistent precomputation throws rknn::InputError naming it and how to have it made anew.
LoadResult loadRadii(const std::string& path, const FileHeader& expected, FlatTree& tree,
                     FileHeader* found, std::string* why);

// The precomputed file of a run: beside the facility tree, named after both trees and k:
// RdNN_bi_<k>k_<facility tree>__<user tree>, or RdNN_mono_<k>k_<facility tree>.
std::string precomputedFileName(const std::string& facilityTree, const std::string& userTree,
                                bool mono, int k);

// ---- The run (rdnn.cpp) -----------------------------------------------------------------------
// A disk that contains q: an answer and its r2 (for pictures).
struct Circle {
  CPoint centre;
  double r2;
};

struct RunState {
  bool ready = false;
  bool mono = false;
  int k = 0;
  const CRTree* ftree = nullptr;
  const CRTree* utree = nullptr;
  FlatTree tree;     // the RdNN-tree: the user tree (bi) or the facility tree (mono)
  BuildStats stats;  // of the precomputation in use (as recorded in its file)
  bool madeInThisRun = false;
  double preparedSeconds = 0;   // loading or making the precomputation in this run
  std::string file;             // the precomputed file
  std::vector<int32_t> stack;   // the descent's, kept from one query to the next
  std::vector<Circle> circles;  // with a pruning trace attached: the last query's answers
};
inline RunState& rdnnRun() { return ex().state<RunState>(); }

// Loads (or makes and saves) the precomputation of the experiment's trees and k for the
// monochromatic or the bichromatic form, unless it is ready. Its time is not charged to a query.
// threads 0: every processor the process may use; force: made anew even where a sound file is.
void prepare(bool mono, int threads = 0, bool force = false);

}  // namespace rknn::rdnn

// Per-query drivers; each fills queryTable[q]->rknnSet and ends with resetQuery(q).
void RDNN_MONO(int q);
void RDNN_BRNN(int q);
void releaseRdnnRecord(queryInfo& record);
// The report's precomputation lines.
void printRdnnReport(std::ostream& out);
