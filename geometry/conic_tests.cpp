// The error bounds of the conic tests. u = 2^-53; every operation below is one correctly rounded
// IEEE operation, so its result is its exact value times (1 + e) with |e| <= u.
//
// A rounded squared distance a = fl(fl(dx)^2 + fl(dy)^2) of two points whose exact squared
// distance is A satisfies |a - A| <= 4.5u A, provided a >= kTinySquared (a square that underflows
// into the subnormals then adds an absolute error below 2^-1074, a relative 2^-174 of a) or a = 0
// with both differences exactly 0 (then A = 0). So sqrt(a) = sqrt(A)(1 +- 2.3u) and the rounded
// root fl(sqrt(a)) = sqrt(A)(1 +- 3.3u). A radius r2 is the k-th smallest of such values; the
// k-th smallest of values each within 4.5u of its exact counterpart is within 4.5u of the k-th
// smallest exact one, so fl(sqrt(r2)) = r_k (1 +- 3.3u) as well.
//
// The answers themselves are decided exactly (a facility counts when it is strictly closer in
// exact arithmetic), so a test is sound when it implies its lemma's inequality in real numbers.
#include "geometry/conic_tests.h"

#include <cmath>
#include <ostream>

namespace rknn::conic {

namespace {

// The rounded squared distance of a and b and whether the error bound above holds for it.
struct Rounded {
  double value;
  bool usable;
};

Rounded rounded(const CPoint& a, const CPoint& b) {
  const double dx = a.coord[0] - b.coord[0];
  const double dy = a.coord[1] - b.coord[1];
  const double value = dx * dx + dy * dy;
  // A difference of two doubles is 0 only for equal doubles (an exact subtraction), so a zero
  // value with zero differences is an exact 0. NaN and infinity fail both tests.
  const bool exactZero = dx == 0 && dy == 0;
  return {value, exactZero || (value >= kTinySquared && value < HUGE_VAL)};
}

}  // namespace

Candidate candidateOf(const CPoint& x, const CPoint& q) {
  const Rounded r = rounded(x, q);
  return {x, r.value, std::sqrt(r.value), r.usable};
}

// 2 fl(sqrt(a)) <= fl(fl(sqrt(r2q)) * (1 - GAMMA)), a = dxq (doubling is exact): the exact
// 2 d(x,q) is at most the left side times (1 + 3.3u), the right side at most r_k(q) (1 + 3.3u)
// (1 - GAMMA)(1 + u)^2, so 2 d(x,q) <= r_k(q) (1 - GAMMA)(1 + 9u) < r_k(q). A radius of +inf
// (fewer than k facilities) holds every point.
bool insideKnnRegion(const Candidate& x, double r2q) {
  if (!x.usable) return false;
  if (r2q == HUGE_VAL) return true;
  if (!(r2q >= kTinySquared)) return false;
  return 2 * x.root <= std::sqrt(r2q) * (1 - kGamma);
}

// fl(fl(sqrt(a)) + fl(sqrt(b))) <= fl(fl(sqrt(r2p)) * (1 - GAMMA)): the exact left side is at most
// the computed one times (1 + 3.3u)(1 + u), the computed right side at most r_k(p) (1 + 3.3u)
// (1 - GAMMA)(1 + u)^2 (1 - GAMMA is itself rounded by under u), so d(x,q) + d(x,p) <= r_k(p)
// (1 - GAMMA)(1 + 10u) < r_k(p). The margin is relative to the radius, the largest of the three
// quantities when the test holds.
bool insideEllipse(const Candidate& x, const CPoint& p, double r2p) {
  if (!x.usable) return false;
  if (r2p == HUGE_VAL) return true;
  if (!(r2p >= kTinySquared)) return false;
  const Rounded toP = rounded(x.x, p);
  if (!toP.usable) return false;
  return x.root + std::sqrt(toP.value) <= std::sqrt(r2p) * (1 - kGamma);
}

// fl(fl(sqrt(a)) - fl(sqrt(b))) > fl(fl(sqrt(r2p)) + fl(GAMMA * fl(sqrt(a)))): with sa, sb, sc the
// three rounded roots, sa - sb > (sc + GAMMA sa (1 - u))(1 - u) / (1 + u), so sa > sb and
// d(x,q) - d(x,p) >= sa - sb - 6.8u sa > sc (1 - 2u) + sa (GAMMA - 10u) >= r_k(p) (1 - 6u)
// + sa (GAMMA - 10u) >= r_k(p) + sa (GAMMA - 16u) > r_k(p), using r_k(p) <= sc (1 + 3.3u) and
// sc < sa. The margin is relative to sqrt(a), the largest quantity: with many facilities piled
// up at p the radius is tiny, and a margin relative to it would be below the resolution of a.
// A radius below kTinySquared is replaced by kTinySquared, a larger one, which only makes the
// test harder and brings the radius back where the bound holds.
bool beyondHyperbola(const Candidate& x, const CPoint& p, double r2p) {
  if (!x.usable) return false;
  if (!(r2p < HUGE_VAL)) return false;  // +inf (fewer than k facilities) or NaN
  const double radius = r2p >= kTinySquared ? r2p : kTinySquared;
  const Rounded toP = rounded(x.x, p);
  if (!toP.usable) return false;
  return x.root - std::sqrt(toP.value) > std::sqrt(radius) + kGamma * x.root;
}

Verdict decide(const Candidate& x, const Focus& focus) {
  if (focus.positive) {
    return insideEllipse(x, focus.p, focus.r2) ? Verdict::Answer : Verdict::Undecided;
  }
  return beyondHyperbola(x, focus.p, focus.r2) ? Verdict::NotAnswer : Verdict::Undecided;
}

void printCounters(std::ostream& out, const Counters& c) {
  out << "Conic settled by kNN region:  " << c.knnRegion << std::endl;
  out << "Conic settled by ellipse:  " << c.ellipse << std::endl;
  out << "Conic settled by hyperbola:  " << c.hyperbola << std::endl;
  out << "Conic searched:  " << c.searched << std::endl;
  out << "Conic exact counts:  " << c.exactCounts << std::endl;
}

}  // namespace rknn::conic
