// The zone engine's two counting kernels, the loops that most of an InfZone query is spent in:
// where objects stand against one new vertex, and where one new object stands against the older
// vertices. Each comes in two widths: two lanes (SSE2, or plain code elsewhere) and four lanes
// (AVX2, on processors that have it). Both perform the same IEEE operations on the same values
// per lane, with no fused multiply-add, so they give the same counts; the engine calls the widest
// the processor has.
#pragma once

#include <cstddef>

namespace zone_kernels {

// Whether the four-lane versions can run on this processor.
bool wideAvailable();
namespace detail {
extern const bool kWide;  // wideAvailable(), read once at start-up
}

// Counts, over the objects from..to-1 at (xs[j], ys[j]), those strictly closer to v = (vx, vy)
// than q (into c) and those whose bisector passes through v (into through), by distance alone:
// dQ is v's squared distance from q, and an object is apart from v's circle through q when its
// squared distance differs from dQ by more than the strictly-closer tolerance; closer when it is
// then below dQ, passing through when not apart. Stops early once c reaches k (the caller drops
// the vertex then; the counter only grows), so c and through are exact only while c < k. The
// objects beyond `to` up to the next multiple of eight must be padding that counts as neither.
void countByDistanceNarrow(const double* xs, const double* ys, std::size_t from, std::size_t to,
                           double vx, double vy, double dQ, int k, int& c, int& through);
void countByDistanceWide(const double* xs, const double* ys, std::size_t from, std::size_t to,
                         double vx, double vy, double dQ, int k, int& c, int& through);

// The older vertices as the added object's count reads them, slot i in each array: location,
// squared distance from q, reach (how far from q, squared, an object can be and still be closer
// to the vertex than q or pass through it) and the two counters, which the kernel updates.
struct VertexLanes {
  const double* x;
  const double* y;
  const double* toQ;
  const double* reach;
  int* counter;
  int* onBisectors;
};

// The object at (ax, ay), at squared distance addedFromQ from q, against the vertices 0..n-1 by
// distance alone (the decisions of countByDistance with the roles swapped), for the vertices
// within its reach: counter[i] grows by one where the object is strictly closer, onBisectors[i]
// where it passes through. The slots that changed go to changed in ascending order (room for
// n + 4 is needed); returns how many.
std::size_t countAddedByDistanceNarrow(const VertexLanes& v, std::size_t n, double ax, double ay,
                                       double addedFromQ, std::size_t* changed);
std::size_t countAddedByDistanceWide(const VertexLanes& v, std::size_t n, double ax, double ay,
                                     double addedFromQ, std::size_t* changed);

// The widest of the two; inline, as the engine calls it thousands of times per query.
inline void countByDistance(const double* xs, const double* ys, std::size_t from, std::size_t to,
                            double vx, double vy, double dQ, int k, int& c, int& through) {
  if (detail::kWide) {
    countByDistanceWide(xs, ys, from, to, vx, vy, dQ, k, c, through);
  } else {
    countByDistanceNarrow(xs, ys, from, to, vx, vy, dQ, k, c, through);
  }
}
inline std::size_t countAddedByDistance(const VertexLanes& v, std::size_t n, double ax, double ay,
                                        double addedFromQ, std::size_t* changed) {
  return detail::kWide ? countAddedByDistanceWide(v, n, ax, ay, addedFromQ, changed)
                       : countAddedByDistanceNarrow(v, n, ax, ay, addedFromQ, changed);
}

}  // namespace zone_kernels
