// SLICE's steps, written once against a store (slice_views.h): the query record for the public
// operations and a traced query, the compact working state for the drivers. Every value is
// computed by the same expressions in the same order whichever store holds it.
#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "algorithms/range_count/range_count.h"
#include "algorithms/slice/slice.h"
#include "common/check.h"
#include "geometry/constants.h"
#include "geometry/exact_predicates.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/entry_heap.h"
#include "index/heap.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/pruning_trace.h"
#include "run/user_tree_walk.h"

namespace slice_detail {

// CRectangle::getMinDist, inlined into the hot loops: the same operations in the same order, so
// the same value bit for bit (the tree keys and the first pruning tests depend on it).
// m < 0 ? m : 0 (a NaN counts as not negative), chosen without a branch: SSE2's minsd returns
// its first operand when it is less than the second and the second otherwise, NaN included, which
// is this expression exactly; the compiler, left to itself, branches on it.
inline double negativePart(double m) {
#if defined(__SSE2__)
  return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(m), _mm_setzero_pd()));
#else
  return m < 0 ? m : 0.0;
#endif
}

// Written without branches, since whether an axis adds anything is different from one child of a
// node to the next: a term that is not added is +0, and adding +0 to a sum that starts at +0 and
// only grows leaves it unchanged (as 0 + t is t), so the value is the same.
inline double minDist(const CRectangle& r, const CPoint& p) {
  double term[2];
  for (int i = 0; i < 2; ++i) {
    const double toHigh = r.m_high[i] - p.coord[i];
    const double toLow = p.coord[i] - r.m_low[i];
    const double m = toHigh < toLow ? toHigh : toLow;
    term[i] = negativePart(m) * negativePart(m);
  }
  return term[0] + term[1];
}

// CRectangle::contains, inlined, with the four comparisons made without a branch between them:
// whether an entry holds q differs from one entry to the next.
inline bool contains(const CRectangle& r, const CPoint& p) {
  return static_cast<bool>((r.m_low[0] <= p.coord[0]) & (p.coord[0] <= r.m_high[0]) &
                           (r.m_low[1] <= p.coord[1]) & (p.coord[1] <= r.m_high[1]));
}

// slicePartitionOf, inlined into the steps.
inline int partitionOf(double angle) {
  return std::min(static_cast<int>(angle / ex().angle_range), ex().pNum - 1);
}

// ---- Partitions (the initial bounds and offering a facility's arcs) ---------------------------

inline constexpr double kNoUpperArc = rknn::kNoBound;  // the bisector never crosses the partition
// A partition that holds no corner of the unit square; larger than any squared distance in it, so
// as a bound it prunes nothing.
inline constexpr double kNoCorner = 10;

// The squared distance from q, along a direction theta degrees away from q->f, of the bisector of
// q and f, where D is the squared distance |qf|^2.
inline double arcAt(double D, double theta) {
  // cos(0) is exactly 1: the facility's own partition, where theta is 0, needs no cosine.
  const double c = theta == 0 ? 1.0 : std::cos(theta * rknn::kPi / 180);
  return D / (4 * c * c);
}

// arcAt(D, theta) for one facility, remembering the two most recent angles. An empty slot holds
// the angle NaN, which equals no angle, so that a lookup is one test of both slots at once.
class ArcCache {
 public:
  explicit ArcCache(double D) : D_(D) {}
  double at(double theta) {
    const bool first = theta_[0] == theta;
    const bool second = theta_[1] == theta;
    if (first | second) return first ? arc_[0] : arc_[1];
    const int slot = next_;
    next_ ^= 1;
    theta_[slot] = theta;
    arc_[slot] = arcAt(D_, theta);
    return arc_[slot];
  }

 private:
  double D_;
  double theta_[2] = {std::numeric_limits<double>::quiet_NaN(),
                      std::numeric_limits<double>::quiet_NaN()};
  double arc_[2] = {0, 0};
  int next_ = 0;
};

// Angle between a direction phi and the direction `boundary`, folded into [0, 180].
inline double angleBetween(double phi, double boundary) {
  double b = std::fabs(phi - boundary);
  if (b > 180) b = 360 - b;
  return b;
}

// minAngle for a direction phi whose partition `own` is known.
inline double minAngleFrom(double phi, int own, int i) {
  if (own == i) return 0;
  return std::min(angleBetween(phi, ex().angle_range * i),
                  angleBetween(phi, ex().angle_range * (i + 1)));
}

inline double minAngle(double phi, int i) { return minAngleFrom(phi, partitionOf(phi), i); }

inline double maxAngle(double phi, int i) {
  return std::max(angleBetween(phi, ex().angle_range * i),
                  angleBetween(phi, ex().angle_range * (i + 1)));
}

// Squared distance from q, inside the unit square, to where the ray from q in direction `angle`
// (degrees) leaves the square.
inline double exitDistance(const CPoint* q, double angle) {
  const double theta = angle * rknn::kPi / 180;
  const double dx = std::cos(theta);
  const double dy = std::sin(theta);
  double t = std::numeric_limits<double>::infinity();
  if (dx > 0) t = std::min(t, (1 - q->coord[0]) / dx);
  if (dx < 0) t = std::min(t, -q->coord[0] / dx);
  if (dy > 0) t = std::min(t, (1 - q->coord[1]) / dy);
  if (dy < 0) t = std::min(t, -q->coord[1] / dy);
  return t * t;
}

template <class View>
void recomputeBounds(const View& view) {
  double largest = 0;
  double smallest = kNoUpperArc;
  for (int i = 0; i < ex().pNum; ++i) {
    const double bound = View::largestArc(view.partition(i));
    largest = std::max(largest, bound);
    smallest = std::min(smallest, bound);
  }
  view.maxBound() = largest;
  view.minBound() = smallest;
}

template <class View>
[[gnu::always_inline]] inline void updateArc(const View& view, double lower, double upper, int i,
                                             const CPoint& f, int fid) {
  RKNN_CHECK(i >= 0 && i < view.partitionCount());
  auto& partition = view.partition(i);

  if (sliceRun().isInitSLICE) {
    // A reflection of q only cuts the partition off at the side of the square it mirrors. It is
    // never closer than q to a point of the square, so it is never a significant facility.
    if (partition.cornerDist > upper) {
      partition.cornerDist = upper;
      View::clearArcs(partition);
      View::insertArc(partition, upper);
    }
    return;
  }

  // f can only be closer than q to points of the partition that lie outside the unit square.
  if (lower > partition.cornerDist &&
      std::fabs(upper - partition.cornerDist) > rknn::kPruneTolerance) {
    return;
  }

  const double e = View::largestArc(partition);
  if (e > upper) {
    // The record's bounds must be recomputed while they hold their initial values, or when this
    // partition's bound was the largest or the smallest.
    if (view.maxBound() == kNoUpperArc || view.minBound() == 0 || e == view.maxBound() ||
        e == view.minBound()) {
      ex().FLAG = true;
    }
    if (static_cast<int>(View::arcCount(partition)) >= ex().k) View::dropLargestArc(partition);
    // Distinct values: an arc already present is not stored twice, which keeps the bound the
    // k-th smallest arc counted with repetitions.
    View::insertArc(partition, upper);
  }

  // Significant: f may be closer than q to some point of the partition within its bound.
  if (sliceRun().isSLICE && View::largestArc(partition) >= lower) {
    view.addSignificant(partition, fid, lower, f, ex().isMono);
    ++ex().num_infObj;
    ++sliceRun().num_of_points_minList;
  }
}

// True when offering f's arcs to the partition could change nothing, which needs no cosine: both
// arcs are at least D / 4 (the divisor 4 cos^2 never exceeds 4), so with D / 4 above the
// partition's bound the upper arc cannot lower it and the lower arc does not reach it. The
// initialisation replaces bounds by other rules and is always offered.
template <class View>
bool cannotChange(const typename View::Partition& partition, double quarter) {
  if (sliceRun().isInitSLICE) return false;  // the partition may have no bound yet
  const double bound = View::largestArc(partition);
  return quarter > bound && bound < kNoUpperArc;
}

// True when, with its lower arc known, offering f to the partition could change nothing: the
// upper arc is never below the lower one (its angle is farther from f's direction), so with the
// lower arc beyond the bound neither lowers the bound nor makes f significant, and the upper arc's
// cosine is not needed. The initialisation is always offered.
template <class View>
bool lowerArcBeyond(const typename View::Partition& partition, double lower) {
  if (sliceRun().isInitSLICE) return false;
  return lower > View::largestArc(partition);
}

template <class View>
void updateZone(const View& view, const CPoint& f, int fid) {
  const CPoint* q = view.q();
  RKNN_CHECK(ex().pNum >= 2 && view.partitionCount() == ex().pNum);
  ex().FLAG = false;
  const double phi = q->getAngle(&f);
  const int own = partitionOf(phi);
  const double D = f.getDist(q);

  // Clockwise from f's own partition, as long as the partition comes within 90 degrees of f's
  // direction. With two partitions both neighbours are the same partition, and for f exactly on
  // a boundary the walk would come back to its start: each partition is visited at most once.
  // Each step's far angle is the next step's near one: the arc at an angle is kept for the next
  // step instead of computing its cosine twice (the same value, bit for bit).
  ArcCache arcs(D);
  int n = own;
  double theta1 = minAngleFrom(phi, own, n);
  double theta2 = theta1 != 0 ? theta1 + ex().angle_range : maxAngle(phi, n);
  int visited = 0;
  const double quarter = D / 4;
  // f's arcs for partition i, which it sees between the angles nearAngle and farAngle from its
  // own direction.
  const auto offer = [&](int i, double nearAngle, double farAngle) {
    if (cannotChange<View>(view.partition(i), quarter)) return;
    const double lower = arcs.at(nearAngle);
    if (lowerArcBeyond<View>(view.partition(i), lower)) return;
    const double upper = farAngle >= 90 ? kNoUpperArc : arcs.at(farAngle);
    updateArc(view, lower, upper, i, f, fid);
  };
  while (theta1 < 90 && visited < ex().pNum) {
    offer(n, theta1, theta2);
    ++visited;
    n = n == 0 ? ex().pNum - 1 : n - 1;
    theta1 = theta1 == 0 ? minAngleFrom(phi, own, n) : theta2;
    theta2 = theta1 + ex().angle_range;
  }

  // Counter-clockwise from the neighbour, over the partitions the first walk has not reached.
  n = own + 1 == ex().pNum ? 0 : own + 1;
  theta1 = minAngleFrom(phi, own, n);
  while (theta1 < 90 && visited < ex().pNum) {
    theta2 = theta1 + ex().angle_range;
    offer(n, theta1, theta2);
    ++visited;
    n = n + 1 == ex().pNum ? 0 : n + 1;
    theta1 = theta2;
  }

  if (ex().FLAG) recomputeBounds(view);
}

template <class View>
void initQuery(const View& view) {
  CPoint* q = view.q();
  RKNN_CHECK(ex().pNum >= 2 && view.partitionCount() == ex().pNum);

  const CPoint corners[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  double cornerAngle[4];
  for (int j = 0; j < 4; ++j) cornerAngle[j] = q->getAngle(&corners[j]);
  for (int i = 0; i < ex().pNum; ++i) {
    auto& partition = view.partition(i);
    const double c = ex().angle_range * i;
    const double d = ex().angle_range * (i + 1);
    partition.cornerDist = kNoCorner;
    View::clearArcs(partition);
    // A corner exactly on a boundary belongs to neither neighbour; the reflections bound both.
    double farthest = -1;
    for (int j = 0; j < 4; ++j) {
      if (c < cornerAngle[j] && cornerAngle[j] < d) {
        farthest = std::max(farthest, q->getDist(&corners[j]));
      }
    }
    if (farthest < 0) continue;
    // The farthest point of the square in the partition is a corner inside it or the point where
    // one of its boundary rays leaves the square. When the partition holds a side's perpendicular
    // from q (an axis direction strictly inside it, which needs pNum not a multiple of 4), it can
    // hold two corners, and a boundary ray can reach farther than any corner inside; the bound must
    // cover that point, since the reflections below only ever lower it. Otherwise the exits never
    // pass the corner by more than rounding, and the corner's own distance stays the bound.
    for (double boundary : {c, d}) {
      const double exit = exitDistance(q, boundary);
      // Past the corner by more than rounding: 1e-11, or a relative 1e-9 for a query a few 1e-6
      // from a side, whose partitions reach only that far into the square.
      if (exit - farthest > std::min(rknn::kPruneTolerance, 1e-9 * exit)) farthest = exit;
    }
    partition.cornerDist = farthest;
    View::insertArc(partition, farthest);
  }

  // q mirrored across x = 0, y = 1, x = 1 and y = 0: the bisector of q and each mirror image is
  // that side of the square, so the mirror images cut every partition off at the square's border.
  const CPoint mirrors[4] = {{-q->coord[0], q->coord[1]},
                             {q->coord[0], 2 - q->coord[1]},
                             {2 - q->coord[0], q->coord[1]},
                             {q->coord[0], -q->coord[1]}};
  for (int j = 0; j < 4; ++j) {
    const CPoint& mirror = mirrors[j];
    // A query on a side is its own mirror image across it: that image has no direction and no
    // bisector, and offering it would give every partition it meets the bound 0.
    if (mirror.getDist(q) == 0) continue;
    updateZone(view, mirror, -(j + 1));
  }

  // With q on the border a partition can point wholly out of the square and receive no value. The
  // sentinel bound lets facilities lower it as anywhere else and by itself prunes nothing.
  for (int i = 0; i < ex().pNum; ++i) {
    auto& partition = view.partition(i);
    if (View::noArcs(partition)) View::insertArc(partition, partition.cornerDist);
  }
}

// ---- Filtering (best-first over the facility tree) --------------------------------------------

// A bound this large comes from a missing upper arc: nothing can be pruned against it.
inline constexpr double kUnbounded = 10000;
// No partition: minKthDist then never accepts a candidate on its own.
inline constexpr double kNoKthDist = 500000;

// Just under 90 degrees, so that a partition whose boundary is exactly 90 degrees away from the
// entry's angular extent, which no facility of the entry can affect, is left out of the test.
inline constexpr double kStraddlingReach = 89.99999;
inline constexpr float kReach = 89.9999f;

// Partition index of a range end; an end rounded to exactly 360 is the last partition.
inline int partitionIndex(double angle) {
  return std::clamp(static_cast<int>(angle / ex().angle_range), 0, ex().pNum - 1);
}

// How clearly a facility must lie inside a circle to count as inside it: 1e-11 (squared), or a
// relative 1e-9 of the circle where distances are that small (points a few 1e-6 apart); a fixed
// 1e-11 would put no facility of so small a zone inside any circle, and prune the facilities
// that decide it.
inline double insideMargin(double squaredRadius) {
  return std::min(rknn::kPruneTolerance, 1e-9 * squaredRadius);
}

template <class View>
bool affects(const View& view, const CRectangle* r, int i, double a, double x, double y) {
  const CPoint* q = view.q();
  RKNN_CHECK(i >= 0 && i < view.partitionCount());
  const double o = View::largestArc(view.partition(i));
  if (o > kUnbounded) return true;

  // The pruning decisions depend on the single-precision partition boundaries.
  const float c = static_cast<float>(ex().angle_range * i);
  const float d = static_cast<float>(c + ex().angle_range);
  if (c <= y && x <= d) {
    float g;
    if (c <= a && a <= d) {
      g = static_cast<float>(r->getMinDist(q));
    } else {
      // The nearest point of r within the partition lies on one of its boundary rays.
      const float atStart = r->MinDistAtAngle(q, c);
      g = std::min(atStart, r->MinDistAtAngle(q, d));
    }
    // A facility of r within twice the bound radius, inside the partition, may affect it.
    if (g < 4 * o && 4 * o - g > insideMargin(4 * o)) return true;
  }

  // Outside the partition's directions, a facility can only affect points within the bound if it
  // lies inside one of the circles of radius sqrt(o) around the two ends of the bound arc.
  const double s = std::sqrt(o);
  const CPoint p1(q, c, s);
  const CPoint p2(q, d, s);
  const double m1 = r->getMinDist(&p1);
  if (o > m1 && o - m1 > insideMargin(o)) return true;
  const double m2 = r->getMinDist(&p2);
  return o > m2 && o - m2 > insideMargin(o);
}

// Tests partitions first..last of r in order; true as soon as one of them may be affected.
template <class View>
bool anyAffected(const View& view, const CRectangle* r, int first, int last, double a, double x,
                 double y) {
  for (int i = first; i <= last; ++i) {
    if (affects(view, r, i, a, x, y)) return true;
  }
  return false;
}

// facilityPruned for an entry whose minDist from q, md, is known (the filtering's heap key).
template <class View>
bool facilityPrunedAt(const View& view, const CRectangle* r, int id, double md) {
  const CPoint* q = view.q();
  if (contains(*r, *q)) return false;
  if (md > 4 * view.maxBound()) return true;
  if (md < 4 * view.minBound()) return false;
  // A single facility is always offered: its arcs decide in updateArc.
  if (id < 0) return false;

  const CPoint closest = r->getClosestPointValue(*q);
  const double a = q->getAngle(&closest);
  double lo = 0;
  double hi = 0;
  r->getMaxMinAngle(&lo, &hi, q);

  // Only partitions within 90 degrees of the entry's angular extent can be affected.
  if (hi - lo > 180) {
    // r straddles the direction 0: it is seen from 0 up to lo and from hi up to 360.
    if (anyAffected(view, r, 0, partitionIndex(lo + kStraddlingReach), a, 0, lo)) return false;
    return !anyAffected(view, r, partitionIndex(hi - 90), ex().pNum - 1, a, hi, 360);
  }
  const float L = static_cast<float>(lo - 90);
  const float U = static_cast<float>(hi + kReach);
  if (L < 0) {
    if (anyAffected(view, r, 0, partitionIndex(U), a, lo, hi)) return false;
    return !anyAffected(view, r, partitionIndex(L + 360), ex().pNum - 1, a, lo, hi);
  }
  if (U > 360) {
    if (anyAffected(view, r, partitionIndex(L), ex().pNum - 1, a, lo, hi)) return false;
    return !anyAffected(view, r, 0, partitionIndex(U - 360), a, lo, hi);
  }
  return !anyAffected(view, r, partitionIndex(L), partitionIndex(U), a, lo, hi);
}

template <class View>
bool facilityPruned(const View& view, const CRectangle* r, int id) {
  return facilityPrunedAt(view, r, id, minDist(*r, *view.q()));
}

template <class View>
void finishMinLists(const View& view) {
  double smallest = kNoKthDist;
  for (int i = 0; i < ex().pNum; ++i) {
    auto& partition = view.partition(i);
    View::sortSignificant(partition);
    partition.kthDist = 0;
    const auto& list = View::significant(partition);
    if (ex().k > 0 && !list.empty()) {
      auto it = list.begin();
      for (int j = 1; j < ex().k && std::next(it) != list.end(); ++j) ++it;
      partition.kthDist = View::lowerArcOf(*it);
    }
    smallest = std::min(smallest, partition.kthDist);
  }
  view.minKthDist() = smallest;
}

// The filtering phase on `heap`, which must be empty.
template <class View>
void filter(const View& view, CEntryHeap& heap) {
  CPoint* q = view.q();
  CNode* root = ex().Ftree->getRoot();
  // The root's rectangle is not stored in the tree file; as the whole plane it is never pruned.
  root->m_mbr->blowHuge();
  heap.insert(0, root);
  // The search usually ends with hundreds of entries in the heap all beyond four times the
  // largest bound (squared distances from q): they are counted as examined at once. A trace sees
  // them taken out in heap order, so it gets the full walk.
  const bool mayFinishEarly = ex().pruningTrace == nullptr;
  CEntryHeap::Rest rest;
  while (!heap.empty()) {
    if (mayFinishEarly && rest.allBeyond(heap, 4 * view.maxBound())) {
      ex().EntryPrune_Point_Facility += rest.points();
      ex().EntryPrune_Node_Facility += rest.nodes();
      heap.clear();
      break;
    }
    CEntry* entry = heap.top().entry;
    // The key is the entry's minDist from q (the root's is never read: it contains q).
    const double key = heap.top().key;
    heap.pop();
    rest.taken(entry->m_id < 0);
    if (entry->m_id < 0) {
      ++ex().EntryPrune_Point_Facility;
    } else {
      ++ex().EntryPrune_Node_Facility;
    }
    if (facilityPrunedAt(view, entry->m_mbr, static_cast<int>(entry->m_id), key)) {
      traceEntryPruned(entry);
      continue;
    }

    if (entry->m_id < 0) {
      const CPoint p(entry->m_mbr->getLow());
      // A facility exactly at q bounds nothing: no point is closer to it than to q. One a hair
      // away (within the 1e-7 that makes it q's own in the monochromatic answers) still is
      // closer than q to the points beyond its bisector, and must be counted there.
      if (p.coord[0] != q->coord[0] || p.coord[1] != q->coord[1]) {
        updateZone(view, p, static_cast<int>(-entry->m_id));
      }
      continue;
    }
    CNode* node = static_cast<CNode*>(entry);
    node->load();
    traceNodeRead(node);
    // SLICE's filtering does not consult the simulated buffer.
    ++ex().PRUNE_PHASE_IO;
    ++ex().FACILITY_TREE_IO;
    // The children's lines (the identifier, read when the entry leaves the heap, and the
    // rectangle, read now) are all requested before the first is used, so that the reads overlap
    // instead of following one another: an index node's children lie apart in memory, and a
    // leaf's entries are more lines than the processor fetches ahead on its own.
    forEachEntry(node, [](const CEntry* child) {
      __builtin_prefetch(&child->m_id);
      __builtin_prefetch(child->m_mbr.get()->m_high);
    });
    forEachEntry(node, [&](CEntry* child) {
      rest.queued(child->m_id < 0);
      heap.insert(minDist(*child->m_mbr, *q), child);
    });
  }

  finishMinLists(view);
  for (int i = 0; i < view.partitionCount(); ++i) {
    auto& partition = view.partition(i);
    partition.arcBound = View::largestArc(partition);
    View::clearArcs(partition);
  }
}

// ---- Verification -----------------------------------------------------------------------------

template <class View>
bool liesIn(const View& view, const CRectangle* r, int i, double a) {
  const CPoint* q = view.q();
  RKNN_CHECK(i >= 0 && i < view.partitionCount());
  const double b = view.partition(i).arcBound;
  const double c = ex().angle_range * i;
  const double m = r->MinDistWithinAngles(q, c, c + ex().angle_range, a);
  // Points exactly at the bound lie on a bisector, equidistant from q and that facility, and can
  // be answers; the user test keeps them, so the node that holds them must be kept as well.
  return b > m || std::fabs(m - b) < rknn::kPruneTolerance;
}

// Corner angles reach the user test rounded to single precision, so an entry a hair below a
// partition boundary can be seen at exactly that boundary (for example a user at 269.99999999997
// degrees seen at 270). A range that starts exactly on a boundary also tests the partition below
// it, where the entry really lies: the partition above never meets it and would prune it.
inline int firstPartitionAt(double angle) {
  int i = static_cast<int>(angle / ex().angle_range);
  if (i > 0 && i * ex().angle_range == angle) --i;
  return std::clamp(i, 0, ex().pNum - 1);
}

// A range end rounded to exactly 360 is the last partition.
inline int lastPartitionAt(double angle) {
  return std::clamp(static_cast<int>(angle / ex().angle_range), 0, ex().pNum - 1);
}

template <class View>
bool anyLiesIn(const View& view, const CRectangle* r, int first, int last, double a) {
  for (int i = first; i <= last; ++i) {
    if (liesIn(view, r, i, a)) return true;
  }
  return false;
}

template <class View>
bool isAnswer(const View& view, const CPoint& p) {
  const CPoint* q = view.q();
  const double d = p.getDist(q);
  // Nearer than the k-th lower arc of every partition: fewer than k facilities can be closer.
  if (d < view.minKthDist() && std::fabs(d - view.minKthDist()) > rknn::kPruneTolerance) {
    return true;
  }
  const auto& partition = view.partition(partitionOf(q->getAngle(&p)));
  if (partition.kthDist > d && std::fabs(d - partition.kthDist) > rknn::kPruneTolerance) {
    return true;
  }
  // Beyond the partition's bound k facilities are strictly closer than q, and facilities whose
  // lower arc lies beyond the bound are not in the list: only points within it can be counted
  // from the list. Just beyond it (a rounding step, where points on a bisector stand) the count
  // is made on the facility tree instead, exactly.
  if (d > partition.arcBound) {
    if (d - partition.arcBound > 1e-9 * partition.arcBound) return false;
    CHeap heap;
    return lessThanKCloser(&p, q, 0, heap);
  }
  const auto& list = View::significant(partition);
  if (list.empty()) return true;

  int count = 0;
  for (const auto& object : list) {
    // The list is sorted by lower arc: from here on no facility can be closer to p than q. The
    // arcs are computed, so the list is left only clearly before the next arc.
    const double lower = View::lowerArcOf(object);
    if (d < lower && lower - d > 1e-9 * lower) break;
    // Strictly closer counts, in both forms, however small the margin, decided exactly on the
    // stored coordinates as every other verification of the workbench does.
    if (rknn::strictlyCloserTo(p, View::locationOf(object), *q, d) && ++count >= ex().k) {
      return false;
    }
  }
  return true;
}

template <class View>
bool userPruned(const View& view, const CRectangle* r, int id) {
  const CPoint* q = view.q();
  if (contains(*r, *q)) return false;
  const double md = minDist(*r, *q);
  if (md > view.maxBound()) return true;
  if (md < view.minBound() && std::fabs(md - view.minBound()) > rknn::kPruneTolerance) {
    return false;
  }

  if (id < 0) {
    const CPoint p(r->getLow());
    const auto& partition = view.partition(partitionOf(q->getAngle(&p)));
    const double d = q->getDist(&p);
    if (partition.arcBound > d) return false;
    // A user exactly at its partition's bound goes to verification.
    return !(std::fabs(d - partition.arcBound) < rknn::kPruneTolerance);
  }

  double lo = 0;
  double hi = 0;
  r->getMaxMinAngle(&lo, &hi, q);
  const CPoint closest = r->getClosestPointValue(*q);
  const double a = q->getAngle(&closest);
  if (hi - lo > 180) {
    // r straddles the direction 0: it is seen from 0 up to lo and from hi up to 360.
    if (anyLiesIn(view, r, 0, lastPartitionAt(lo), a)) return false;
    return !anyLiesIn(view, r, firstPartitionAt(hi), ex().pNum - 1, a);
  }
  return !anyLiesIn(view, r, firstPartitionAt(lo), lastPartitionAt(hi), a);
}

// Walks Utree depth-first from the root with `stack` (its contents dropped), prunes, and hands
// every user left, a candidate counted in UCandidates, to f.
template <class View, class F>
void forEachUserCandidate(const View& view, std::vector<CEntry*>& stack, F&& f) {
  const auto pruned = [&view](CEntry* entry) {
    return userPruned(view, entry->m_mbr, static_cast<int>(entry->m_id));
  };
  walkUserTree(
      stack, [&](CEntry* node) { return !pruned(node); },
      [&](CEntry* user) {
        if (pruned(user)) return;
        ex().UCandidates += 1;
        f(user);
      });
}

// The user candidates of the walk verified into `answers` as they come.
template <class View>
void verifyUsers(const View& view, std::vector<CEntry*>& stack, std::set<int>& answers) {
  forEachUserCandidate(view, stack, [&](CEntry* user) {
    ex().verify_util.start();
    const CPoint p(user->m_mbr->getLow());
    if (isAnswer(view, p)) answers.insert(static_cast<int>(-user->m_id));
    ex().verify_util.stop(ex().verify_time);
  });
}

// The user candidates of the walk collected into `candidates` (identifier, location; emptied
// first) for a verification of their own.
template <class View>
void collectUsers(const View& view, std::vector<CEntry*>& stack,
                  std::vector<std::pair<int, CPoint>>& candidates) {
  candidates.clear();
  forEachUserCandidate(view, stack, [&](CEntry* user) {
    candidates.emplace_back(static_cast<int>(-user->m_id), CPoint(user->m_mbr->getLow()));
  });
}

}  // namespace slice_detail
