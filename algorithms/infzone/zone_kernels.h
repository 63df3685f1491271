// The zone engine's kernels, the loops that most of an InfZone query is spent in: where objects
// stand against the new vertices, where one new object stands against the older vertices, and
// where a new bisector crosses the older ones. Each comes in up to three widths: two lanes (SSE2, or
// plain code elsewhere), four lanes (AVX2) and eight lanes (AVX-512, with the lanes' decisions
// as mask bits), the wider ones on processors that have them. All perform the same IEEE
// operations on the same values per lane, with no fused multiply-add, so they give the same
// results; the engine calls the widest the processor has.
#pragma once

#include <cstddef>

namespace zone_kernels {

// Whether the four-lane versions can run on this processor.
bool wideAvailable();
// Whether the eight-lane versions can run on this processor.
bool widestAvailable();
namespace detail {
extern const bool kWide;     // wideAvailable(), read once at start-up
extern const bool kWidest;   // widestAvailable(), read once at start-up
}

// The crossings of one new bisector as countCrossingsByDistance reads them, crossing i at (vx[i],
// vy[i]) at squared distance dQ[i] from q, lying on the bisector of object skip[i] (left out of
// its count); the counts go to c[i] and through[i].
struct CrossingLanes {
  const double* vx;
  const double* vy;
  const double* dQ;
  const std::size_t* skip;
  std::size_t count;
  int* c;
  int* through;
  // The objects (again but skip[i]) whose squared distance from the crossing is within
  // kNearBisector of dQ[i]: those whose bisectors FINCH's SR counts as passing through it.
  int* near;
};

// The tolerance of near: a squared distance within this of the crossing's dQ.
inline constexpr double kNearBisector = 1e-11;

// Counts, for every crossing i of v, over the objects 0..n-1 at (xs[j], ys[j]) (n a multiple of
// eight; padding counts as neither) except skip[i], by distance alone: those strictly closer to
// the crossing than q into c[i], those whose bisector passes through it into through[i] (the two
// that make the crossing are not among them). An object is apart from the crossing's circle
// through q when its squared distance differs from dQ[i] by more than the strictly-closer
// tolerance; closer when it is then below dQ[i], passing through when not apart. One call for
// all the crossings of an addition, and no early stop once k are closer: a crossing is beaten
// only after nearly all the objects, and the loop's fixed length is what the branch predictor
// can follow.
void countCrossingsByDistanceNarrow(const double* xs, const double* ys, std::size_t n,
                                    const CrossingLanes& v);
void countCrossingsByDistanceWide(const double* xs, const double* ys, std::size_t n,
                                  const CrossingLanes& v);
void countCrossingsByDistanceWidest(const double* xs, const double* ys, std::size_t n,
                                    const CrossingLanes& v);

// The older vertices as the added object's count reads them, slot i in each array: location,
// squared distance from q, reach (how far from q, squared, an object can be and still be closer
// to the vertex than q or pass through it) and the two counters, which the kernel updates.
struct VertexLanes {
  const double* x;
  const double* y;
  const double* toQ;
  const double* tie;  // rknn::strictlyCloserTolerance(toQ[i]), kept with it
  const double* reach;
  int* counter;
  int* onBisectors;
};

// The object at (ax, ay), at squared distance addedFromQ from q, against the vertices 0..n-1 by
// distance alone (the decisions of countCrossingsByDistance with the roles swapped), for the
// vertices within its reach: counter[i] grows by one where the object is strictly closer,
// onBisectors[i] where it passes through. The slots that changed go to changed in ascending order (room for
// n + 8 is needed); returns how many.
std::size_t countAddedByDistanceNarrow(const VertexLanes& v, std::size_t n, double ax, double ay,
                                       double addedFromQ, std::size_t* changed);
std::size_t countAddedByDistanceWide(const VertexLanes& v, std::size_t n, double ax, double ay,
                                     double addedFromQ, std::size_t* changed);
std::size_t countAddedByDistanceWidest(const VertexLanes& v, std::size_t n, double ax, double ay,
                                       double addedFromQ, std::size_t* changed);

// The objects as the deferred count of one vertex reads them, object j at (xs[j], ys[j]) at
// squared distance fromQ[j] from q.
struct ObjectLanes {
  const double* xs;
  const double* ys;
  const double* fromQ;
};

// The vertex at (vx, vy), at squared distance dQ from q (tie = rknn::strictlyCloserTolerance(dQ),
// reach as in VertexLanes), against the objects from..n-1 by distance alone, each as
// countAddedByDistance counts it when it is added: those within reach that are strictly closer
// are added to closer, those within reach that pass through to through; and, reach or not, those
// whose squared distance from the vertex is within kNearBisector of dQ to near (FINCH's SR counts
// their bisectors as passing through).
struct VertexStance {
  int closer;
  int through;
  int near;
};
VertexStance countObjectsByDistanceNarrow(const ObjectLanes& o, std::size_t from, std::size_t n,
                                          double vx, double vy, double dQ, double tie,
                                          double reach);
VertexStance countObjectsByDistanceWide(const ObjectLanes& o, std::size_t from, std::size_t n,
                                        double vx, double vy, double dQ, double tie,
                                        double reach);
VertexStance countObjectsByDistanceWidest(const ObjectLanes& o, std::size_t from, std::size_t n,
                                          double vx, double vy, double dQ, double tie,
                                          double reach);

// The bisectors b0[i]*x + b1[i]*y = b2[i], i < n, as the crossing kernels read them, and where they
// write each crossing point.
struct BisectorLanes {
  const double* b0;
  const double* b1;
  const double* b2;
  double* ix;
  double* iy;
};

// The crossings of the line a0*x + a1*y = a2 with the bisectors 0..n-1 (n a multiple of eight)
// that lie in the closed unit square at squared distance below maxRadius from q = (qx, qy), by
// the arithmetic of CEquation::IntersectionPointValue: every crossing point goes to (ix[i],
// iy[i]), and the indices of those that pass to out in ascending order (parallel lines have no
// crossing and never pass; room for n is needed); returns how many.
std::size_t crossingsWithinNarrow(double a0, double a1, double a2, const BisectorLanes& b,
                                  std::size_t n, double qx, double qy, double maxRadius,
                                  std::size_t* out);
std::size_t crossingsWithinWidest(double a0, double a1, double a2, const BisectorLanes& b,
                                  std::size_t n, double qx, double qy, double maxRadius,
                                  std::size_t* out);

inline void countCrossingsByDistance(const double* xs, const double* ys, std::size_t n,
                                     const CrossingLanes& v) {
  if (detail::kWidest) {
    countCrossingsByDistanceWidest(xs, ys, n, v);
  } else if (detail::kWide) {
    countCrossingsByDistanceWide(xs, ys, n, v);
  } else {
    countCrossingsByDistanceNarrow(xs, ys, n, v);
  }
}
inline std::size_t countAddedByDistance(const VertexLanes& v, std::size_t n, double ax, double ay,
                                        double addedFromQ, std::size_t* changed) {
  return detail::kWidest ? countAddedByDistanceWidest(v, n, ax, ay, addedFromQ, changed)
         : detail::kWide ? countAddedByDistanceWide(v, n, ax, ay, addedFromQ, changed)
                         : countAddedByDistanceNarrow(v, n, ax, ay, addedFromQ, changed);
}
inline VertexStance countObjectsByDistance(const ObjectLanes& o, std::size_t from, std::size_t n,
                                           double vx, double vy, double dQ, double tie,
                                           double reach) {
  return detail::kWidest ? countObjectsByDistanceWidest(o, from, n, vx, vy, dQ, tie, reach)
         : detail::kWide ? countObjectsByDistanceWide(o, from, n, vx, vy, dQ, tie, reach)
                         : countObjectsByDistanceNarrow(o, from, n, vx, vy, dQ, tie, reach);
}
inline std::size_t crossingsWithin(double a0, double a1, double a2, const BisectorLanes& b,
                                   std::size_t n, double qx, double qy, double maxRadius,
                                   std::size_t* out) {
  return detail::kWidest ? crossingsWithinWidest(a0, a1, a2, b, n, qx, qy, maxRadius, out)
                         : crossingsWithinNarrow(a0, a1, a2, b, n, qx, qy, maxRadius, out);
}

}  // namespace zone_kernels
