// Counting a new bisector's crossings along it. An object b's margin at a point p, the squared
// distance from b less the squared distance from q, is affine in p; on the line p0 + t*d it is
// g(t) = g(p0) + t * 2 (q - b).d exactly, whatever d. The rounded g(t), alpha + beta * t, is
// monotone in t (rounding is), so classing the crossings by it (closer: below -kUnsureMargin,
// farther: above it, unsure between) gives each object three runs along the sorted crossings,
// found by looking at the two ends and, where they differ, by a few steps from the crossing the
// object's own bisector made (or binary searches).
//
// Why a trusted class is the kernel's decision: with every coordinate within [-2, 2] and the
// crossings in the unit square, the rounding of alpha + beta * t and of the kernel's squared
// distances is below 1e-13, and a crossing lies within kResidualLimit of p0 + t*d, which moves
// the margin by at most 2 |q - b| kResidualLimit < 1.2e-11. So a rounded margin beyond
// kUnsureMargin leaves the kernel's |dX - dQ| above kNearBisector (neither near nor through,
// the tie being far smaller) and of the same sign.
#include "algorithms/infzone/crossing_sweep.h"

#include <algorithm>
#include <cmath>

namespace zone_kernels {

namespace {

// g(t) = alpha + beta * t for one object, always computed the same way, so that the classes
// read at the ends, in the searches and for the skipped object agree.
struct Margin {
  double alpha;
  double beta;

  // 0: closer than q, 1: unsure, 2: farther.
  int classAt(double t) const {
    const double g = alpha + beta * t;
    return g < -CrossingSweep::kUnsureMargin ? 0 : g > CrossingSweep::kUnsureMargin ? 2 : 1;
  }
};

inline Margin marginOf(double bx, double by, double px, double py, double dQ0, double qx, double qy,
                       double dx, double dy) {
  const double ax = px - bx;
  const double ay = py - by;
  return {(ax * ax + ay * ay) - dQ0, 2 * ((qx - bx) * dx + (qy - by) * dy)};
}

inline bool withinReach(double x, double y) {
  return std::fabs(x) <= CrossingSweep::kReach && std::fabs(y) <= CrossingSweep::kReach;
}

}  // namespace

void CrossingSweep::countByKernel(const double* xs, const double* ys, std::size_t paddedN,
                                  const CrossingLanes& v, std::size_t i) const {
  const CrossingLanes one{v.vx + i, v.vy + i, v.dQ + i,      v.skip + i,
                          1,        v.c + i,  v.through + i, v.near + i};
  countCrossingsByDistance(xs, ys, paddedN, one);
}

std::size_t CrossingSweep::count(double a0, double a1, double qx, double qy, const double* xs,
                                 const double* ys, std::size_t n, std::size_t paddedN,
                                 const CrossingLanes& v, bool always) {
  const std::size_t m = v.count;
  if (m == 0) return 0;
  bool sweep = (always || (m >= kFewCrossings && n >= kFewObjects)) && withinReach(qx, qy);
  for (std::size_t b = 0; sweep && b < n; ++b) sweep = withinReach(xs[b], ys[b]);
  if (!sweep) {
    countCrossingsByDistance(xs, ys, paddedN, v);
    return m;
  }

  // The line through the first crossing along the bisector's direction; a crossing too far from
  // it (nearly parallel bisectors place theirs loosely) is the kernel's.
  const double length = std::sqrt(a0 * a0 + a1 * a1);
  const double dx = -a1 / length;
  const double dy = a0 / length;
  const double px = v.vx[0];
  const double py = v.vy[0];
  const double dQ0 = v.dQ[0];
  order_.clear();
  byKernel_.clear();
  for (std::size_t i = 0; i < m; ++i) {
    const double ox = v.vx[i] - px;
    const double oy = v.vy[i] - py;
    const double t = ox * dx + oy * dy;
    const double off = std::fabs(ox - t * dx) + std::fabs(oy - t * dy);
    if (off <= kResidualLimit) {
      order_.emplace_back(t, static_cast<std::uint32_t>(i));
    } else {
      byKernel_.push_back(static_cast<std::uint32_t>(i));
    }
  }
  std::sort(order_.begin(), order_.end());
  const std::size_t s = order_.size();

  if (s > 0) {
    closer_.assign(s + 1, 0);
    unsure_.assign(s + 1, 0);
    const double tFirst = order_.front().first;
    const double tLast = order_.back().first;
    const auto addRun = [](std::vector<int>& runs, std::size_t from, std::size_t to) {
      if (from < to) {
        ++runs[from];
        --runs[to];
      }
    };
    // Each object whose bisector made a crossing has its runs' ends beside that crossing's rank:
    // a few steps from there find them, instead of two searches.
    rankOf_.assign(n, kNoRank);
    for (std::size_t r = 0; r < s; ++r)
      rankOf_[v.skip[order_[r].second]] = static_cast<std::uint32_t>(r);
    // The first rank from `hint` on or before it where reached(class) holds, reached turning
    // true once along the ranks: a few steps, then a search.
    const auto firstFrom = [&](const Margin& g, std::size_t hint, auto reached) {
      const auto at = [&](std::size_t r) { return r == s || reached(g.classAt(order_[r].first)); };
      std::size_t r = hint;
      for (int step = 0; step < kHintSteps; ++step) {
        if (at(r)) {
          if (r == 0 || !at(r - 1)) return r;
          --r;
        } else {
          if (at(r + 1)) return r + 1;
          ++r;
        }
      }
      const auto first = std::partition_point(order_.begin(), order_.end(), [&](const auto& o) {
        return !reached(g.classAt(o.first));
      });
      return static_cast<std::size_t>(first - order_.begin());
    };
    for (std::size_t b = 0; b < n; ++b) {
      const Margin g = marginOf(xs[b], ys[b], px, py, dQ0, qx, qy, dx, dy);
      const int first = g.classAt(tFirst);
      const int last = g.classAt(tLast);
      if (first == last) {
        if (first == 0) addRun(closer_, 0, s);
        if (first == 1) addRun(unsure_, 0, s);
        continue;
      }
      const std::size_t hint = rankOf_[b] == kNoRank ? s / 2 : rankOf_[b];
      // Classes rise along the ranks where beta >= 0 (closer, unsure, farther) and fall where
      // it is negative.
      if (first < last) {
        const std::size_t notCloser = firstFrom(g, hint, [](int c) { return c >= 1; });
        const std::size_t farther = firstFrom(g, notCloser, [](int c) { return c >= 2; });
        addRun(closer_, 0, notCloser);
        addRun(unsure_, notCloser, farther);
      } else {
        const std::size_t notFarther = firstFrom(g, hint, [](int c) { return c <= 1; });
        const std::size_t closer = firstFrom(g, notFarther, [](int c) { return c <= 0; });
        addRun(unsure_, notFarther, closer);
        addRun(closer_, closer, s);
      }
    }
    int closer = 0;
    int unsure = 0;
    for (std::size_t r = 0; r < s; ++r) {
      closer += closer_[r];
      unsure += unsure_[r];
      const std::uint32_t i = order_[r].second;
      // The kernel leaves out the object whose bisector made the crossing.
      const std::size_t skip = v.skip[i];
      const int own =
          marginOf(xs[skip], ys[skip], px, py, dQ0, qx, qy, dx, dy).classAt(order_[r].first);
      if (unsure - (own == 1 ? 1 : 0) > 0) {
        byKernel_.push_back(i);
        continue;
      }
      v.c[i] = closer - (own == 0 ? 1 : 0);
      v.through[i] = 0;
      v.near[i] = 0;
    }
  }
  for (const std::uint32_t i : byKernel_) countByKernel(xs, ys, paddedN, v, i);
  return byKernel_.size();
}

}  // namespace zone_kernels
