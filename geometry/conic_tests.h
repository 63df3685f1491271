// Conic-section tests of reverse k-nearest-neighbour candidates. A point p whose radius r_k(p)
// (its k-th nearest facility distance, the query's own facility left out, and p itself in the
// monochromatic form) is known decides other candidates x with the query q as the second focus:
//
//   ellipse    d(x,q) + d(x,p) <= r_k(p)  =>  x is an answer      (every facility strictly closer
//                                                                   to x than q is within r_k(p)
//                                                                   of p, and fewer than k are)
//   hyperbola  d(x,q) - d(x,p) >  r_k(p)  =>  x is not an answer  (p's k nearest are all strictly
//                                                                   closer to x than q)
//   kNN disk   2 d(x,q)        <= r_k(q)  =>  x is an answer      (the ellipse with both foci at q)
//
// by the triangle inequality. In the monochromatic form the ellipse needs x != p as an identifier
// and x not at q, and the hyperbola's k facilities may hold x, which p itself then replaces.
//
// The answers are decided exactly on the stored doubles (geometry/exact_predicates.h), but the
// tests compare sums of square roots of rounded squared distances, which doubles cannot decide.
// Each test therefore fires only with a margin that covers every rounding of its evaluation (the
// bound is worked out beside each test in conic_tests.cpp); a candidate within the margin of a
// boundary is left undecided and goes to an exact k-nearest search. The squared distances must be
// those of roundedSquaredDistance (x term first), and a radius the k-th smallest such value.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "geometry/point.h"

namespace rknn::conic {

// Relative margin of the three tests: far above the few units in the last place (about 40 u,
// u = 2^-53, 4.4e-15) that their evaluation can be off, so that rounding never decides a test.
inline constexpr double kGamma = 1e-12;

// Squared distances below this are left to a search: there a squared coordinate difference may
// be subnormal and the relative error bound of the rounded distance no longer holds.
inline constexpr double kTinySquared = 0x1p-900;

// A candidate seen from the query: its location and its rounded squared distance from q, with
// the square root the tests share.
struct Candidate {
  CPoint x;
  double dxq;   // roundedSquaredDistance(x, q)
  double root;  // sqrt(dxq)
  bool usable;  // dxq is 0 exactly at q, or large enough for the error bound
};

// The candidate record of x for query q.
Candidate candidateOf(const CPoint& x, const CPoint& q);

// A decided point: its location, the k-th smallest rounded squared distance from it (+inf when
// there are fewer than k facilities), and its verdict, which chooses the test it offers.
struct Focus {
  CPoint p;
  double r2;
  bool positive;
};

// x lies in the kNN disk of q, r2q being q's own k-th smallest rounded squared distance to the
// facilities other than its own: then x is an answer (in the monochromatic form only for x not at
// q, which the 1e-7 rule excludes anyway).
bool insideKnnRegion(const Candidate& x, double r2q);

// x lies in the ellipse with foci q and p and major axis r_k(p) (r2p = r_k(p)^2 rounded): x is an
// answer.
bool insideEllipse(const Candidate& x, const CPoint& p, double r2p);

// x lies beyond the hyperbola branch around p with foci q and p and distance difference r_k(p):
// x is not an answer.
bool beyondHyperbola(const Candidate& x, const CPoint& p, double r2p);

// What a focus says of x.
enum class Verdict : std::uint8_t { Undecided, Answer, NotAnswer };
Verdict decide(const Candidate& x, const Focus& focus);

// How a candidate was settled: by q's kNN disk, a focus's ellipse or hyperbola, a search, or
// (before any test) by the filter's pruning.
enum class Settled : std::uint8_t { KnnRegion, Ellipse, Hyperbola, Searched, Pruned };

// How a verification settled its candidates: each candidate counts once, under the test that
// settled it, or as searched when none did.
struct Counters {
  long long knnRegion = 0;  // inside q's kNN disk
  long long ellipse = 0;    // inside a positive focus's ellipse
  long long hyperbola = 0;  // beyond a negative focus's hyperbola
  long long searched = 0;   // undecided: a k-nearest search, after which it is a focus
  // Searched candidates whose distance from q lay within rounding of their radius: an exact count
  // decided them (included in `searched`).
  long long exactCounts = 0;
  long long settled() const { return knnRegion + ellipse + hyperbola; }
};

// The report's group of these counters, totals over the run (exact and deterministic, like the
// node-read counts), one line each.
void printCounters(std::ostream& out, const Counters& counters);

}  // namespace rknn::conic
