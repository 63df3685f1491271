// The zone engine's kernels in their widths. The four- and eight-lane versions are compiled for
// AVX2 and AVX-512 alone (function attributes, not build flags), so the program still runs on
// processors without them, and are chosen at run time. No width lets the compiler fuse a
// multiply and an add: the build forbids contraction, and the intrinsics name each operation.
#include "algorithms/infzone/zone_kernels.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define RKNN_HAVE_WIDE_KERNELS 1
#else
#define RKNN_HAVE_WIDE_KERNELS 0
#endif

#include "algorithms/infzone/zone_stance.h"
#include "geometry/constants.h"

namespace zone_kernels {

namespace {

// Per four-lane mask, its set lanes in ascending order (the rest 0), and how many are set.
constexpr unsigned char kChangedLanes[16][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0},
    {1, 2, 0, 0}, {0, 1, 2, 0}, {3, 0, 0, 0}, {0, 3, 0, 0}, {1, 3, 0, 0}, {0, 1, 3, 0},
    {2, 3, 0, 0}, {0, 2, 3, 0}, {1, 2, 3, 0}, {0, 1, 2, 3}};
constexpr unsigned char kChangedCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// The slots i..i+3 whose bits are set go to changed from numChanged on; the slots beyond them are
// overwritten by the next ones or left unused.
inline void appendChanged(int bits, std::size_t i, std::size_t* changed, std::size_t& numChanged) {
  const unsigned char* lanes = kChangedLanes[bits];
  changed[numChanged] = i + lanes[0];
  changed[numChanged + 1] = i + lanes[1];
  changed[numChanged + 2] = i + lanes[2];
  changed[numChanged + 3] = i + lanes[3];
  numChanged += kChangedCount[bits];
}

// The scalar steps the crossing counts of every width end with: objects j..n-1 against crossing
// i of v, then crossing i's counts written (through as the objects not apart).
inline void finishCrossing(const double* xs, const double* ys, std::size_t j, std::size_t n,
                           const CrossingLanes& v, std::size_t i, int c, int apart, int near) {
  const double tie = rknn::strictlyCloserTolerance(v.dQ[i]);
  for (; j < n; ++j) {
    if (j == v.skip[i]) {
      ++apart;
      continue;
    }
    const DistanceStance d = stanceByDistanceWith(xs[j], ys[j], v.vx[i], v.vy[i], v.dQ[i], tie);
    c += d.closer;
    apart += !d.through;
    const double dx = v.vx[i] - xs[j];
    const double dy = v.vy[i] - ys[j];
    near += std::fabs(v.dQ[i] - (dx * dx + dy * dy)) <= kNearBisector;
  }
  v.c[i] = c;
  v.through[i] = static_cast<int>(n) - apart;
  v.near[i] = near;
}

inline std::size_t countRestAdded(const VertexLanes& v, std::size_t i, std::size_t n, double ax,
                                  double ay, double addedFromQ, std::size_t* changed,
                                  std::size_t numChanged) {
  for (; i < n; ++i) {
    if (addedFromQ > v.reach[i]) continue;
    const DistanceStance d = stanceByDistanceWith(ax, ay, v.x[i], v.y[i], v.toQ[i], v.tie[i]);
    v.counter[i] += d.closer;
    v.onBisectors[i] += d.through;
    changed[numChanged] = i;
    numChanged += d.closer | d.through;
  }
  return numChanged;
}

// The scalar steps of countObjectsByDistance, objects j..n-1, added to s.
inline VertexStance countRestObjects(const ObjectLanes& o, std::size_t j, std::size_t n,
                                     double vx, double vy, double dQ, double tie, double reach,
                                     VertexStance s) {
  for (; j < n; ++j) {
    const DistanceStance d = stanceByDistanceWith(o.xs[j], o.ys[j], vx, vy, dQ, tie);
    const bool within = !(o.fromQ[j] > reach);
    s.closer += within & d.closer;
    s.through += within & d.through;
    const double dx = vx - o.xs[j];
    const double dy = vy - o.ys[j];
    s.near += std::fabs(dQ - (dx * dx + dy * dy)) <= kNearBisector;
  }
  return s;
}

}  // namespace

VertexStance countObjectsByDistanceNarrow(const ObjectLanes& o, std::size_t from, std::size_t n,
                                          double vx, double vy, double dQ, double tie,
                                          double reach) {
  std::size_t j = from;
  VertexStance s{0, 0, 0};
#if defined(__SSE2__)
  const __m128d VX = _mm_set1_pd(vx), VY = _mm_set1_pd(vy);
  const __m128d dq = _mm_set1_pd(dQ), eps = _mm_set1_pd(tie), R = _mm_set1_pd(reach);
  const __m128d nearBy = _mm_set1_pd(kNearBisector);
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  for (; j + 2 <= n; j += 2) {
    const __m128d within = _mm_cmpge_pd(R, _mm_loadu_pd(o.fromQ + j));  // !(fromQ > reach)
    const __m128d dx = _mm_sub_pd(VX, _mm_loadu_pd(o.xs + j));
    const __m128d dy = _mm_sub_pd(VY, _mm_loadu_pd(o.ys + j));
    const __m128d dX = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
    const __m128d gap = _mm_and_pd(_mm_sub_pd(dX, dq), absMask);
    const __m128d apart = _mm_cmpgt_pd(gap, eps);
    const __m128d isCloser = _mm_and_pd(_mm_cmpgt_pd(dq, dX), apart);
    const __m128d isFarther = _mm_and_pd(_mm_cmpgt_pd(dX, dq), apart);
    const int closer = _mm_movemask_pd(_mm_and_pd(isCloser, within));
    const int through = _mm_movemask_pd(_mm_andnot_pd(_mm_or_pd(isCloser, isFarther), within));
    const int near = _mm_movemask_pd(_mm_cmple_pd(gap, nearBy));
    s.closer += (closer & 1) + (closer >> 1);
    s.through += (through & 1) + (through >> 1);
    s.near += (near & 1) + (near >> 1);
  }
#endif
  return countRestObjects(o, j, n, vx, vy, dQ, tie, reach, s);
}

bool wideAvailable() {
#if RKNN_HAVE_WIDE_KERNELS
  __builtin_cpu_init();  // may run before libgcc's own start-up has looked at the processor
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool widestAvailable() {
#if RKNN_HAVE_WIDE_KERNELS
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

const bool detail::kWide = wideAvailable();
const bool detail::kWidest = widestAvailable();

// Two bisectors at a time where SSE2 is there. About a third of the crossings fail, scattered, so
// the indices are written at every step and kept where they pass.
std::size_t crossingsWithinNarrow(double a0, double a1, double a2, const BisectorLanes& b,
                                  std::size_t n, double qx, double qy, double maxRadius,
                                  std::size_t* out) {
  std::size_t found = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d A0 = _mm_set1_pd(a0), A1 = _mm_set1_pd(a1), A2 = _mm_set1_pd(a2);
  const __m128d zero = _mm_setzero_pd(), one = _mm_set1_pd(1);
  const __m128d QX = _mm_set1_pd(qx), QY = _mm_set1_pd(qy);
  const __m128d R = _mm_set1_pd(maxRadius);
  for (; i + 2 <= n; i += 2) {
    const __m128d b0 = _mm_loadu_pd(b.b0 + i);
    const __m128d b1 = _mm_loadu_pd(b.b1 + i);
    const __m128d b2 = _mm_loadu_pd(b.b2 + i);
    const __m128d det = _mm_sub_pd(_mm_mul_pd(A0, b1), _mm_mul_pd(b0, A1));
    const __m128d x = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(b1, A2), _mm_mul_pd(A1, b2)), det);
    const __m128d y = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(A0, b2), _mm_mul_pd(A2, b0)), det);
    _mm_storeu_pd(b.ix + i, x);
    _mm_storeu_pd(b.iy + i, y);
    const __m128d dx = _mm_sub_pd(x, QX);
    const __m128d dy = _mm_sub_pd(y, QY);
    const __m128d dQ = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
    __m128d pass = _mm_cmpneq_pd(det, zero);
    pass = _mm_and_pd(pass, _mm_and_pd(_mm_cmpge_pd(x, zero), _mm_cmple_pd(x, one)));
    pass = _mm_and_pd(pass, _mm_and_pd(_mm_cmpge_pd(y, zero), _mm_cmple_pd(y, one)));
    pass = _mm_and_pd(pass, _mm_cmplt_pd(dQ, R));
    const int bits = _mm_movemask_pd(pass);
    out[found] = i;
    found += bits & 1;
    out[found] = i + 1;
    found += bits >> 1;
  }
#endif
  for (; i < n; ++i) {
    const double det = a0 * b.b1[i] - b.b0[i] * a1;
    if (det == 0) continue;
    const double x = b.ix[i] = (b.b1[i] * a2 - a1 * b.b2[i]) / det;
    const double y = b.iy[i] = (a0 * b.b2[i] - a2 * b.b0[i]) / det;
    const double dx = x - qx, dy = y - qy;
    if (x >= 0 && x <= 1 && y >= 0 && y <= 1 && dx * dx + dy * dy < maxRadius) out[found++] = i;
  }
  return found;
}

// Two objects at a time where SSE2 is there; the lanes' decisions as bits, the skipped object's
// cleared from `closer` and set in `apart` (as an object far away would be).
void countCrossingsByDistanceNarrow(const double* xs, const double* ys, std::size_t n,
                                    const CrossingLanes& v) {
  for (std::size_t i = 0; i < v.count; ++i) {
    const double vx = v.vx[i], vy = v.vy[i], dQ = v.dQ[i];
    const std::size_t skip = v.skip[i];
    int c = 0;
    int apart = 0;
    int near = 0;
    std::size_t j = 0;
#if defined(__SSE2__)
    const __m128d VX = _mm_set1_pd(vx);
    const __m128d VY = _mm_set1_pd(vy);
    const __m128d dq = _mm_set1_pd(dQ);
    const __m128d eps = _mm_set1_pd(rknn::strictlyCloserTolerance(dQ));
    const __m128d nearBy = _mm_set1_pd(kNearBisector);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    for (; j + 2 <= n; j += 2) {
      const __m128d dx = _mm_sub_pd(VX, _mm_loadu_pd(xs + j));
      const __m128d dy = _mm_sub_pd(VY, _mm_loadu_pd(ys + j));
      const __m128d dX = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
      const __m128d gap = _mm_and_pd(_mm_sub_pd(dX, dq), absMask);
      const __m128d isApart = _mm_cmpgt_pd(gap, eps);
      const int skipped = (skip == j ? 1 : 0) | (skip == j + 1 ? 2 : 0);
      const int closer = _mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(dq, dX), isApart)) & ~skipped;
      const int apartBits = _mm_movemask_pd(isApart) | skipped;
      const int nearBits = _mm_movemask_pd(_mm_cmple_pd(gap, nearBy)) & ~skipped;
      c += (closer & 1) + (closer >> 1);
      apart += (apartBits & 1) + (apartBits >> 1);
      near += (nearBits & 1) + (nearBits >> 1);
    }
#endif
    finishCrossing(xs, ys, j, n, v, i, c, apart, near);
  }
}

// Four vertices at a time where SSE2 is there and without branches (whether a vertex is within
// reach, and where the object stands, are coin tosses for the branch predictor): every lane is
// computed, and only the counters within reach change.
std::size_t countAddedByDistanceNarrow(const VertexLanes& v, std::size_t n, double ax, double ay,
                                       double addedFromQ, std::size_t* changed) {
  std::size_t numChanged = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128d from = _mm_set1_pd(addedFromQ);
  const __m128d X = _mm_set1_pd(ax);
  const __m128d Y = _mm_set1_pd(ay);
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
  // Two vertices from j on: all-ones lanes where the object is strictly closer, and where it
  // passes through, among those within reach.
  const auto stances = [&](std::size_t j, __m128d& closer, __m128d& through) {
    const __m128d near = _mm_cmpge_pd(_mm_loadu_pd(v.reach + j), from);  // !(from > reach)
    const __m128d dq = _mm_loadu_pd(v.toQ + j);
    const __m128d dx = _mm_sub_pd(_mm_loadu_pd(v.x + j), X);
    const __m128d dy = _mm_sub_pd(_mm_loadu_pd(v.y + j), Y);
    const __m128d dX = _mm_add_pd(_mm_mul_pd(dx, dx), _mm_mul_pd(dy, dy));
    const __m128d apart =
        _mm_cmpgt_pd(_mm_and_pd(_mm_sub_pd(dX, dq), absMask), _mm_loadu_pd(v.tie + j));
    const __m128d isCloser = _mm_and_pd(_mm_cmpgt_pd(dq, dX), apart);
    const __m128d isFarther = _mm_and_pd(_mm_cmpgt_pd(dX, dq), apart);
    closer = _mm_and_pd(isCloser, near);
    through = _mm_andnot_pd(_mm_or_pd(isCloser, isFarther), near);
  };
  for (; i + 4 <= n; i += 4) {
    __m128d closer01, through01, closer23, through23;
    stances(i, closer01, through01);
    stances(i + 2, closer23, through23);
    // The 64-bit lane masks as four 32-bit ones (all-ones is -1: subtracting adds one).
    const __m128i closer = _mm_castps_si128(_mm_shuffle_ps(
        _mm_castpd_ps(closer01), _mm_castpd_ps(closer23), _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i through = _mm_castps_si128(_mm_shuffle_ps(
        _mm_castpd_ps(through01), _mm_castpd_ps(through23), _MM_SHUFFLE(2, 0, 2, 0)));
    __m128i* c = reinterpret_cast<__m128i*>(v.counter + i);
    __m128i* b = reinterpret_cast<__m128i*>(v.onBisectors + i);
    _mm_storeu_si128(c, _mm_sub_epi32(_mm_loadu_si128(c), closer));
    _mm_storeu_si128(b, _mm_sub_epi32(_mm_loadu_si128(b), through));
    appendChanged(_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(closer, through))), i, changed,
                  numChanged);
  }
#endif
  return countRestAdded(v, i, n, ax, ay, addedFromQ, changed, numChanged);
}

#if RKNN_HAVE_WIDE_KERNELS

namespace {

// The sum of the four 64-bit lanes. (Helpers of the four-lane kernels are functions with their
// target, not lambdas: a lambda does not take its enclosing function's.)
__attribute__((target("avx2"))) inline int sumLanes(__m256i v) {
  const __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return static_cast<int>(_mm_cvtsi128_si64(sum) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
}

// The four 64-bit lane masks as four 32-bit ones (all-ones is -1: subtracting adds one).
__attribute__((target("avx2"))) inline __m128i narrowMask(__m256d mask) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm256_castps256_ps128(_mm256_castpd_ps(mask)),
                                         _mm256_extractf128_ps(_mm256_castpd_ps(mask), 1),
                                         _MM_SHUFFLE(2, 0, 2, 0)));
}

}  // namespace

// countCrossingsByDistanceNarrow with four objects a lane vector, the skipped lane found by
// comparing lane numbers.
__attribute__((target("avx2"))) void countCrossingsByDistanceWide(const double* xs,
                                                                  const double* ys,
                                                                  std::size_t n,
                                                                  const CrossingLanes& v) {
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256i laneIndex = _mm256_set_epi64x(3, 2, 1, 0);
  for (std::size_t i = 0; i < v.count; ++i) {
    const __m256d VX = _mm256_set1_pd(v.vx[i]);
    const __m256d VY = _mm256_set1_pd(v.vy[i]);
    const __m256d dq = _mm256_set1_pd(v.dQ[i]);
    const __m256d eps = _mm256_set1_pd(rknn::strictlyCloserTolerance(v.dQ[i]));
    const __m256i skip = _mm256_set1_epi64x(static_cast<long long>(v.skip[i]));
    const __m256d nearBy = _mm256_set1_pd(kNearBisector);
    __m256i closers = _mm256_setzero_si256();  // per lane, minus the objects closer
    __m256i aparts = _mm256_setzero_si256();   // per lane, minus the objects apart
    __m256i nears = _mm256_setzero_si256();    // per lane, minus the objects near
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
      const __m256d dx = _mm256_sub_pd(VX, _mm256_loadu_pd(xs + j));
      const __m256d dy = _mm256_sub_pd(VY, _mm256_loadu_pd(ys + j));
      const __m256d dX = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
      const __m256d skipped = _mm256_castsi256_pd(_mm256_cmpeq_epi64(
          _mm256_add_epi64(_mm256_set1_epi64x(static_cast<long long>(j)), laneIndex), skip));
      const __m256d gap = _mm256_and_pd(_mm256_sub_pd(dX, dq), absMask);
      const __m256d apart = _mm256_or_pd(_mm256_cmp_pd(gap, eps, _CMP_GT_OQ), skipped);
      const __m256d closer =
          _mm256_andnot_pd(skipped, _mm256_and_pd(_mm256_cmp_pd(dq, dX, _CMP_GT_OQ), apart));
      const __m256d isNear = _mm256_andnot_pd(skipped, _mm256_cmp_pd(gap, nearBy, _CMP_LE_OQ));
      closers = _mm256_add_epi64(closers, _mm256_castpd_si256(closer));
      aparts = _mm256_add_epi64(aparts, _mm256_castpd_si256(apart));
      nears = _mm256_add_epi64(nears, _mm256_castpd_si256(isNear));
    }
    finishCrossing(xs, ys, j, n, v, i, -sumLanes(closers), -sumLanes(aparts), -sumLanes(nears));
  }
}

// countObjectsByDistanceNarrow with four objects a lane vector.
__attribute__((target("avx2"))) VertexStance countObjectsByDistanceWide(
    const ObjectLanes& o, std::size_t from, std::size_t n, double vx, double vy, double dQ,
    double tie, double reach) {
  std::size_t j = from;
  const __m256d VX = _mm256_set1_pd(vx), VY = _mm256_set1_pd(vy);
  const __m256d dq = _mm256_set1_pd(dQ), eps = _mm256_set1_pd(tie), R = _mm256_set1_pd(reach);
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  const __m256d nearBy = _mm256_set1_pd(kNearBisector);
  __m256i closers = _mm256_setzero_si256();  // per lane, minus the objects closer
  __m256i throughs = _mm256_setzero_si256();
  __m256i nears = _mm256_setzero_si256();
  for (; j + 4 <= n; j += 4) {
    const __m256d within = _mm256_cmp_pd(R, _mm256_loadu_pd(o.fromQ + j), _CMP_GE_OQ);
    const __m256d dx = _mm256_sub_pd(VX, _mm256_loadu_pd(o.xs + j));
    const __m256d dy = _mm256_sub_pd(VY, _mm256_loadu_pd(o.ys + j));
    const __m256d dX = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
    const __m256d gap = _mm256_and_pd(_mm256_sub_pd(dX, dq), absMask);
    const __m256d apart = _mm256_cmp_pd(gap, eps, _CMP_GT_OQ);
    const __m256d isCloser = _mm256_and_pd(_mm256_cmp_pd(dq, dX, _CMP_GT_OQ), apart);
    const __m256d isFarther = _mm256_and_pd(_mm256_cmp_pd(dX, dq, _CMP_GT_OQ), apart);
    closers = _mm256_add_epi64(closers, _mm256_castpd_si256(_mm256_and_pd(isCloser, within)));
    throughs = _mm256_add_epi64(
        throughs,
        _mm256_castpd_si256(_mm256_andnot_pd(_mm256_or_pd(isCloser, isFarther), within)));
    nears = _mm256_add_epi64(nears, _mm256_castpd_si256(_mm256_cmp_pd(gap, nearBy, _CMP_LE_OQ)));
  }
  return countRestObjects(o, j, n, vx, vy, dQ, tie, reach,
                          {-sumLanes(closers), -sumLanes(throughs), -sumLanes(nears)});
}

// countAddedByDistanceNarrow with four vertices a lane vector.
__attribute__((target("avx2"))) std::size_t countAddedByDistanceWide(const VertexLanes& v,
                                                                     std::size_t n, double ax,
                                                                     double ay,
                                                                     double addedFromQ,
                                                                     std::size_t* changed) {
  std::size_t numChanged = 0;
  std::size_t i = 0;
  const __m256d from = _mm256_set1_pd(addedFromQ);
  const __m256d X = _mm256_set1_pd(ax);
  const __m256d Y = _mm256_set1_pd(ay);
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  for (; i + 4 <= n; i += 4) {
    // !(from > reach), as the narrow kernel's comparison reads.
    const __m256d near = _mm256_cmp_pd(_mm256_loadu_pd(v.reach + i), from, _CMP_GE_OQ);
    const __m256d dq = _mm256_loadu_pd(v.toQ + i);
    const __m256d dx = _mm256_sub_pd(_mm256_loadu_pd(v.x + i), X);
    const __m256d dy = _mm256_sub_pd(_mm256_loadu_pd(v.y + i), Y);
    const __m256d dX = _mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy));
    const __m256d apart = _mm256_cmp_pd(_mm256_and_pd(_mm256_sub_pd(dX, dq), absMask),
                                        _mm256_loadu_pd(v.tie + i), _CMP_GT_OQ);
    const __m256d isCloser = _mm256_and_pd(_mm256_cmp_pd(dq, dX, _CMP_GT_OQ), apart);
    const __m256d isFarther = _mm256_and_pd(_mm256_cmp_pd(dX, dq, _CMP_GT_OQ), apart);
    const __m128i closer = narrowMask(_mm256_and_pd(isCloser, near));
    const __m128i through = narrowMask(_mm256_andnot_pd(_mm256_or_pd(isCloser, isFarther), near));
    __m128i* c = reinterpret_cast<__m128i*>(v.counter + i);
    __m128i* b = reinterpret_cast<__m128i*>(v.onBisectors + i);
    _mm_storeu_si128(c, _mm_sub_epi32(_mm_loadu_si128(c), closer));
    _mm_storeu_si128(b, _mm_sub_epi32(_mm_loadu_si128(b), through));
    appendChanged(_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(closer, through))), i, changed,
                  numChanged);
  }
  return countRestAdded(v, i, n, ax, ay, addedFromQ, changed, numChanged);
}

// The eight-lane versions: AVX-512 with VL and DQ. The lanes' decisions are mask bits, counted
// with popcnt; the indices of the lanes that pass are packed with a compress and stored whole,
// which is why the callers leave room for eight beyond the last. No load reaches beyond the
// arrays' ends: the last, partial, group takes the scalar steps.
#define RKNN_WIDEST __attribute__((target("avx512f,avx512vl,avx512dq,popcnt")))

// The sum of the eight 64-bit lanes.
RKNN_WIDEST inline int sumLanes8(__m512i v) {
  alignas(64) long long lanes[8];
  _mm512_store_si512(lanes, v);
  long long sum = 0;
  for (const long long lane : lanes) sum += lane;
  return static_cast<int>(sum);
}

// countCrossingsByDistanceNarrow with eight objects a lane vector. The lanes' decisions are
// summed per lane and the skipped object is taken out afterwards by the same arithmetic, so that
// the loop carries no scalar work.
RKNN_WIDEST void countCrossingsByDistanceWidest(const double* xs, const double* ys, std::size_t n,
                                                const CrossingLanes& v) {
  const __m512i one = _mm512_set1_epi64(1);
  const __m512d nearBy = _mm512_set1_pd(kNearBisector);
  for (std::size_t i = 0; i < v.count; ++i) {
    const __m512d VX = _mm512_set1_pd(v.vx[i]);
    const __m512d VY = _mm512_set1_pd(v.vy[i]);
    const __m512d dq = _mm512_set1_pd(v.dQ[i]);
    const double tie = rknn::strictlyCloserTolerance(v.dQ[i]);
    const __m512d eps = _mm512_set1_pd(tie);
    __m512i closers = _mm512_setzero_si512();
    __m512i aparts = _mm512_setzero_si512();
    __m512i nears = _mm512_setzero_si512();
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8) {
      const __m512d dx = _mm512_sub_pd(VX, _mm512_loadu_pd(xs + j));
      const __m512d dy = _mm512_sub_pd(VY, _mm512_loadu_pd(ys + j));
      const __m512d dX = _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy));
      const __m512d gap = _mm512_abs_pd(_mm512_sub_pd(dX, dq));
      const __mmask8 isApart = _mm512_cmp_pd_mask(gap, eps, _CMP_GT_OQ);
      const __mmask8 closer = _mm512_mask_cmp_pd_mask(isApart, dq, dX, _CMP_GT_OQ);
      closers = _mm512_mask_add_epi64(closers, closer, closers, one);
      aparts = _mm512_mask_add_epi64(aparts, isApart, aparts, one);
      nears = _mm512_mask_add_epi64(nears, _mm512_cmp_pd_mask(gap, nearBy, _CMP_LE_OQ), nears,
                                    one);
    }
    int c = sumLanes8(closers);
    int apart = sumLanes8(aparts);
    int near = sumLanes8(nears);
    const std::size_t skip = v.skip[i];
    if (skip < j) {
      // The skipped object as its lane decided it, undone; it counts as apart.
      const double dx = v.vx[i] - xs[skip];
      const double dy = v.vy[i] - ys[skip];
      const double dX = dx * dx + dy * dy;
      const double gap = std::fabs(dX - v.dQ[i]);
      const bool isApart = gap > tie;
      c -= isApart & (v.dQ[i] > dX);
      apart += !isApart;
      near -= gap <= kNearBisector;
    }
    finishCrossing(xs, ys, j, n, v, i, c, apart, near);
  }
}

// countObjectsByDistanceNarrow with eight objects a lane vector.
// Objects j..j+7 of countObjectsByDistanceWidest, the lanes of `live` only (the others are not
// read).
RKNN_WIDEST inline void countObjectLanes(const ObjectLanes& o, std::size_t j, __mmask8 live,
                                         __m512d VX, __m512d VY, __m512d dq, __m512d eps, __m512d R,
                                         VertexStance& s) {
  const __m512d nearBy = _mm512_set1_pd(kNearBisector);
  const __mmask8 within =
      _mm512_mask_cmp_pd_mask(live, R, _mm512_maskz_loadu_pd(live, o.fromQ + j), _CMP_GE_OQ);
  const __m512d dx = _mm512_sub_pd(VX, _mm512_maskz_loadu_pd(live, o.xs + j));
  const __m512d dy = _mm512_sub_pd(VY, _mm512_maskz_loadu_pd(live, o.ys + j));
  const __m512d dX = _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy));
  const __m512d gap = _mm512_abs_pd(_mm512_sub_pd(dX, dq));
  const __mmask8 apart = _mm512_cmp_pd_mask(gap, eps, _CMP_GT_OQ);
  const __mmask8 isCloser = _mm512_mask_cmp_pd_mask(apart, dq, dX, _CMP_GT_OQ);
  s.closer += __builtin_popcount(isCloser & within);
  s.through += __builtin_popcount(~apart & within & 0xff);
  s.near += __builtin_popcount(_mm512_mask_cmp_pd_mask(live, gap, nearBy, _CMP_LE_OQ));
}

// The last few objects in one masked step rather than one by one: most deferred counts are
// against fewer than eight objects.
RKNN_WIDEST VertexStance countObjectsByDistanceWidest(const ObjectLanes& o, std::size_t from,
                                                      std::size_t n, double vx, double vy,
                                                      double dQ, double tie, double reach) {
  std::size_t j = from;
  const __m512d VX = _mm512_set1_pd(vx), VY = _mm512_set1_pd(vy);
  const __m512d dq = _mm512_set1_pd(dQ), eps = _mm512_set1_pd(tie), R = _mm512_set1_pd(reach);
  VertexStance s{0, 0, 0};
  for (; j + 8 <= n; j += 8) countObjectLanes(o, j, 0xff, VX, VY, dq, eps, R, s);
  if (j < n) {
    countObjectLanes(o, j, static_cast<__mmask8>((1u << (n - j)) - 1), VX, VY, dq, eps, R, s);
  }
  return s;
}

// countAddedByDistanceWide with eight vertices a lane vector.
RKNN_WIDEST std::size_t countAddedByDistanceWidest(const VertexLanes& v, std::size_t n, double ax,
                                                   double ay, double addedFromQ,
                                                   std::size_t* changed) {
  std::size_t numChanged = 0;
  std::size_t i = 0;
  const __m512d from = _mm512_set1_pd(addedFromQ);
  const __m512d X = _mm512_set1_pd(ax);
  const __m512d Y = _mm512_set1_pd(ay);
  const __m256i one = _mm256_set1_epi32(1);
  const __m512i laneIndex = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
  for (; i + 8 <= n; i += 8) {
    // !(from > reach), as the narrow kernel's comparison reads.
    const __mmask8 near = _mm512_cmp_pd_mask(_mm512_loadu_pd(v.reach + i), from, _CMP_GE_OQ);
    const __m512d dq = _mm512_loadu_pd(v.toQ + i);
    const __m512d dx = _mm512_sub_pd(_mm512_loadu_pd(v.x + i), X);
    const __m512d dy = _mm512_sub_pd(_mm512_loadu_pd(v.y + i), Y);
    const __m512d dX = _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy));
    const __mmask8 apart = _mm512_cmp_pd_mask(_mm512_abs_pd(_mm512_sub_pd(dX, dq)),
                                               _mm512_loadu_pd(v.tie + i), _CMP_GT_OQ);
    const __mmask8 isCloser = _mm512_mask_cmp_pd_mask(apart, dq, dX, _CMP_GT_OQ);
    const __mmask8 isFarther = _mm512_mask_cmp_pd_mask(apart, dX, dq, _CMP_GT_OQ);
    const __mmask8 closer = isCloser & near;
    const __mmask8 through = static_cast<__mmask8>(near & ~(isCloser | isFarther));
    __m256i* c = reinterpret_cast<__m256i*>(v.counter + i);
    __m256i* b = reinterpret_cast<__m256i*>(v.onBisectors + i);
    _mm256_storeu_si256(c, _mm256_mask_add_epi32(_mm256_loadu_si256(c), closer,
                                                 _mm256_loadu_si256(c), one));
    _mm256_storeu_si256(b, _mm256_mask_add_epi32(_mm256_loadu_si256(b), through,
                                                 _mm256_loadu_si256(b), one));
    const __mmask8 any = closer | through;
    const __m512i slots = _mm512_add_epi64(_mm512_set1_epi64(static_cast<long long>(i)), laneIndex);
    _mm512_storeu_si512(changed + numChanged, _mm512_maskz_compress_epi64(any, slots));
    numChanged += static_cast<std::size_t>(__builtin_popcount(any));
  }
  return countRestAdded(v, i, n, ax, ay, addedFromQ, changed, numChanged);
}

// crossingsWithinNarrow with eight bisectors a lane vector; the same comparisons (unordered for
// the determinant's, ordered for the others, as SSE2's compare instructions make them).
RKNN_WIDEST std::size_t crossingsWithinWidest(double a0, double a1, double a2,
                                              const BisectorLanes& b, std::size_t n, double qx,
                                              double qy, double maxRadius, std::size_t* out) {
  std::size_t found = 0;
  const __m512d A0 = _mm512_set1_pd(a0), A1 = _mm512_set1_pd(a1), A2 = _mm512_set1_pd(a2);
  const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1);
  const __m512d QX = _mm512_set1_pd(qx), QY = _mm512_set1_pd(qy);
  const __m512d R = _mm512_set1_pd(maxRadius);
  const __m512i laneIndex = _mm512_set_epi64(7, 6, 5, 4, 3, 2, 1, 0);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m512d b0 = _mm512_loadu_pd(b.b0 + i);
    const __m512d b1 = _mm512_loadu_pd(b.b1 + i);
    const __m512d b2 = _mm512_loadu_pd(b.b2 + i);
    const __m512d det = _mm512_sub_pd(_mm512_mul_pd(A0, b1), _mm512_mul_pd(b0, A1));
    const __m512d x =
        _mm512_div_pd(_mm512_sub_pd(_mm512_mul_pd(b1, A2), _mm512_mul_pd(A1, b2)), det);
    const __m512d y =
        _mm512_div_pd(_mm512_sub_pd(_mm512_mul_pd(A0, b2), _mm512_mul_pd(A2, b0)), det);
    _mm512_storeu_pd(b.ix + i, x);
    _mm512_storeu_pd(b.iy + i, y);
    const __m512d dx = _mm512_sub_pd(x, QX);
    const __m512d dy = _mm512_sub_pd(y, QY);
    const __m512d dQ = _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy));
    __mmask8 pass = _mm512_cmp_pd_mask(det, zero, _CMP_NEQ_UQ);
    pass = _mm512_mask_cmp_pd_mask(pass, x, zero, _CMP_GE_OS);
    pass = _mm512_mask_cmp_pd_mask(pass, x, one, _CMP_LE_OS);
    pass = _mm512_mask_cmp_pd_mask(pass, y, zero, _CMP_GE_OS);
    pass = _mm512_mask_cmp_pd_mask(pass, y, one, _CMP_LE_OS);
    pass = _mm512_mask_cmp_pd_mask(pass, dQ, R, _CMP_LT_OS);
    const __m512i slots = _mm512_add_epi64(_mm512_set1_epi64(static_cast<long long>(i)), laneIndex);
    _mm512_storeu_si512(out + found, _mm512_maskz_compress_epi64(pass, slots));
    found += static_cast<std::size_t>(__builtin_popcount(pass));
  }
  // n is a multiple of eight; should it not be, the rest as the narrow kernel does it.
  if (i < n) {
    const BisectorLanes rest{b.b0 + i, b.b1 + i, b.b2 + i, b.ix + i, b.iy + i};
    std::size_t* restOut = out + found;
    const std::size_t more =
        crossingsWithinNarrow(a0, a1, a2, rest, n - i, qx, qy, maxRadius, restOut);
    for (std::size_t m = 0; m < more; ++m) restOut[m] += i;
    found += more;
  }
  return found;
}

#undef RKNN_WIDEST

#else

std::size_t countAddedByDistanceWidest(const VertexLanes& v, std::size_t n, double ax, double ay,
                                       double addedFromQ, std::size_t* changed) {
  return countAddedByDistanceNarrow(v, n, ax, ay, addedFromQ, changed);
}

std::size_t crossingsWithinWidest(double a0, double a1, double a2, const BisectorLanes& b,
                                  std::size_t n, double qx, double qy, double maxRadius,
                                  std::size_t* out) {
  return crossingsWithinNarrow(a0, a1, a2, b, n, qx, qy, maxRadius, out);
}

void countCrossingsByDistanceWide(const double* xs, const double* ys, std::size_t n,
                                  const CrossingLanes& v) {
  countCrossingsByDistanceNarrow(xs, ys, n, v);
}

void countCrossingsByDistanceWidest(const double* xs, const double* ys, std::size_t n,
                                    const CrossingLanes& v) {
  countCrossingsByDistanceNarrow(xs, ys, n, v);
}

std::size_t countAddedByDistanceWide(const VertexLanes& v, std::size_t n, double ax, double ay,
                                     double addedFromQ, std::size_t* changed) {
  return countAddedByDistanceNarrow(v, n, ax, ay, addedFromQ, changed);
}

VertexStance countObjectsByDistanceWide(const ObjectLanes& o, std::size_t from, std::size_t n,
                                        double vx, double vy, double dQ, double tie,
                                        double reach) {
  return countObjectsByDistanceNarrow(o, from, n, vx, vy, dQ, tie, reach);
}

VertexStance countObjectsByDistanceWidest(const ObjectLanes& o, std::size_t from, std::size_t n,
                                          double vx, double vy, double dQ, double tie,
                                          double reach) {
  return countObjectsByDistanceNarrow(o, from, n, vx, vy, dQ, tie, reach);
}

#endif

}  // namespace zone_kernels
