// The conic tests at and near their boundaries: points exactly on an ellipse, a hyperbola or the
// kNN circle (integer distances, exactly representable at every power-of-two scale) must stay
// undecided, as must points inside by less than the margin, while points clearly inside are
// decided. Then the stress of the sharp configurations, where the conic boundary is the answer
// boundary itself, against the exact count of strictly closer facilities.
#include "geometry/conic_tests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "geometry/exact_predicates.h"

namespace rknn::conic {
namespace {

constexpr double kInf = HUGE_VAL;

enum class ConicTest { Ellipse, Hyperbola, KnnRegion };

struct BoundaryCase {
  const char* name;
  ConicTest test;
  CPoint q, p, x;  // x lies exactly on the conic with foci q and p and radius sqrt(r2)
  double r2;
  CPoint inward;  // unit-ish direction from x into the deciding side
};

// Integer points with integer distances: d(x,q) and d(x,p) are exact, so x is on the boundary.
const BoundaryCase kBoundary[] = {
    // 5 + 5 = 10
    {"ellipse_apex", ConicTest::Ellipse, {0, 0}, {6, 0}, {3, 4}, 100, {0, -1}},
    // 2 + 8 = 10, on the major axis behind q
    {"ellipse_vertex", ConicTest::Ellipse, {0, 0}, {6, 0}, {-2, 0}, 100, {1, 0}},
    // 13 + 5 = 18, foci not on an axis of the lattice point
    {"ellipse_skew", ConicTest::Ellipse, {0, 0}, {12, 0}, {12, 5}, 324, {0, -1}},
    // 10 - 6 = 4
    {"hyperbola_side", ConicTest::Hyperbola, {0, 0}, {8, 0}, {8, 6}, 16, {0, -1}},
    // 13 - 5 = 8
    {"hyperbola_skew", ConicTest::Hyperbola, {0, 0}, {12, 0}, {12, 5}, 64, {0, -1}},
    // 5 - 4 = 1
    {"hyperbola_near_focus", ConicTest::Hyperbola, {0, 0}, {3, 0}, {3, 4}, 1, {0, -1}},
    // 5 - 5 = 0: the bisector itself, a radius of 0 (k facilities at p): a tie, never negative
    {"hyperbola_bisector", ConicTest::Hyperbola, {0, 0}, {6, 0}, {3, 4}, 0, {1, 0}},
    // 2 * 5 = 10
    {"knn_circle", ConicTest::KnnRegion, {0, 0}, {0, 0}, {3, 4}, 100, {-1, 0}},
};

bool fires(const BoundaryCase& c, const CPoint& x, const CPoint& q, const CPoint& p, double r2) {
  const Candidate cand = candidateOf(x, q);
  switch (c.test) {
    case ConicTest::Ellipse:
      return insideEllipse(cand, p, r2);
    case ConicTest::Hyperbola:
      return beyondHyperbola(cand, p, r2);
    case ConicTest::KnnRegion:
      return insideKnnRegion(cand, r2);
  }
  return false;
}

CPoint scaled(const CPoint& a, double s, double shift) {
  return {a.coord[0] * s + shift, a.coord[1] * s + shift};
}

TEST(ConicBoundary, OnAndNearTheBoundaryAtEveryScale) {
  // Powers of two keep every coordinate and distance exact; the shift 0.25 with the small scales
  // keeps them exact too (few enough bits), and moves the configuration off the origin.
  struct Scale {
    double s, shift;
  };
  const Scale scales[] = {{1, 0}, {0x1p-30, 0}, {0x1p-30, 0.25}, {0x1p-10, 0.5}, {0x1p20, 0}};
  for (const BoundaryCase& c : kBoundary) {
    for (const Scale& sc : scales) {
      SCOPED_TRACE(testing::Message() << c.name << " scale " << sc.s << " shift " << sc.shift);
      const CPoint q = scaled(c.q, sc.s, sc.shift);
      const CPoint p = scaled(c.p, sc.s, sc.shift);
      const CPoint x = scaled(c.x, sc.s, sc.shift);
      const double r2 = c.r2 * sc.s * sc.s;
      // The configuration's size: distances are a few units times s.
      const auto moved = [&](double relative) {
        return CPoint(x.coord[0] + c.inward.coord[0] * relative * sc.s,
                      x.coord[1] + c.inward.coord[1] * relative * sc.s);
      };
      EXPECT_FALSE(fires(c, x, q, p, r2)) << "exactly on the boundary";
      EXPECT_FALSE(fires(c, moved(-1e-6), q, p, r2)) << "just outside";
      // Inside by a relative 1e-14 of the distances: within the margin, left to a search.
      EXPECT_FALSE(fires(c, moved(1e-14), q, p, r2)) << "inside, within the margin";
      EXPECT_TRUE(fires(c, moved(1e-6), q, p, r2)) << "clearly inside";
    }
  }
}

TEST(ConicBoundary, RadiiOutsideTheBoundedRange) {
  const Candidate x = candidateOf({3, 4}, {0, 0});
  // Fewer than k facilities: every point is an answer, none is excluded by a hyperbola.
  EXPECT_TRUE(insideEllipse(x, {6, 0}, kInf));
  EXPECT_TRUE(insideKnnRegion(x, kInf));
  EXPECT_FALSE(beyondHyperbola(x, {6, 0}, kInf));
  const double nan = std::nan("");
  EXPECT_FALSE(insideEllipse(x, {6, 0}, nan));
  EXPECT_FALSE(beyondHyperbola(x, {6, 0}, nan));
  EXPECT_FALSE(insideKnnRegion(x, nan));
  // A radius of 0 (k facilities exactly at p) leaves a hyperbola that is p's half-plane, strictly.
  EXPECT_TRUE(beyondHyperbola(candidateOf({5, 0}, {0, 0}), {6, 0}, 0));
  EXPECT_FALSE(beyondHyperbola(candidateOf({3, 0}, {0, 0}), {6, 0}, 0));
  // Subnormal squared distances carry no relative error bound: left to a search.
  const Candidate tiny = candidateOf({0x1p-500, 0}, {0, 0});
  EXPECT_FALSE(tiny.usable);
  EXPECT_FALSE(insideKnnRegion(tiny, 1));
  EXPECT_FALSE(insideEllipse(candidateOf({0x1p-500, 0.5}, {0, 0}), {0, 0.5}, 4));
  // A focus that has a radius but a tiny one: no ellipse at all.
  EXPECT_FALSE(insideEllipse(candidateOf({0.5, 0}, {0, 0}), {0.5, 0}, 0x1p-1000));
}

TEST(ConicBoundary, DecideUsesTheFocusSign) {
  const Candidate x = candidateOf({3, 3.9}, {0, 0});
  EXPECT_EQ(decide(x, {{6, 0}, 100, true}), Verdict::Answer);
  EXPECT_EQ(decide(x, {{6, 0}, 100, false}), Verdict::Undecided);
  const Candidate y = candidateOf({8, 5.9}, {0, 0});
  EXPECT_EQ(decide(y, {{8, 0}, 16, false}), Verdict::NotAnswer);
  EXPECT_EQ(decide(y, {{8, 0}, 16, true}), Verdict::Undecided);
}

// ---- Stress of the sharp configurations ----------------------------------------------------

// Facilities strictly closer to x than q, decided exactly.
int strictlyCloserCount(const CPoint& x, const CPoint& q, const std::vector<CPoint>& facilities) {
  int count = 0;
  for (const CPoint& f : facilities) count += strictlyCloser(x, f, q) ? 1 : 0;
  return count;
}

double kthSquared(const CPoint& p, std::vector<CPoint> facilities, int k) {
  std::vector<double> d;
  for (const CPoint& f : facilities) d.push_back(roundedSquaredDistance(p, f));
  std::sort(d.begin(), d.end());
  return static_cast<int>(d.size()) < k ? kInf : d[static_cast<std::size_t>(k) - 1];
}

struct Sample {
  CPoint q, p, x;
  std::vector<CPoint> facilities;
};

// A configuration whose answer boundary is the test's boundary, perturbed by a relative `eps`.
using Builder = Sample (*)(std::mt19937_64& rng, double eps, int k);

CPoint along(const CPoint& from, const CPoint& towards, double length) {
  const double dx = towards.coord[0] - from.coord[0], dy = towards.coord[1] - from.coord[1];
  const double n = std::sqrt(dx * dx + dy * dy);
  return {from.coord[0] + dx / n * length, from.coord[1] + dy / n * length};
}

CPoint uniform(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  return {u(rng), u(rng)};
}

// k - 1 facilities at p and the k-th on the ray p -> x at d(x,p) + d(x,q): x is an answer exactly
// when that facility is not strictly closer, i.e. exactly inside the closed ellipse.
Sample ellipseSample(std::mt19937_64& rng, double eps, int k) {
  Sample s{uniform(rng), uniform(rng), uniform(rng), {}};
  const double dp = std::sqrt(s.x.getDist(&s.p)), dq = std::sqrt(s.x.getDist(&s.q));
  for (int i = 0; i + 1 < k; ++i) s.facilities.push_back(s.p);
  s.facilities.push_back(along(s.p, s.x, (dp + dq) * (1 + eps)));
  return s;
}

// k - 1 facilities at p and the k-th on the ray x -> p beyond p, at d(x,q) - d(x,p) from p: x is
// not an answer exactly when that facility is strictly closer, beyond the hyperbola branch.
Sample hyperbolaSample(std::mt19937_64& rng, double eps, int k) {
  Sample s;
  do {
    s = {uniform(rng), uniform(rng), uniform(rng), {}};
  } while (s.x.getDist(&s.p) >= s.x.getDist(&s.q));
  const double dp = std::sqrt(s.x.getDist(&s.p)), dq = std::sqrt(s.x.getDist(&s.q));
  for (int i = 0; i + 1 < k; ++i) s.facilities.push_back(s.p);
  const CPoint beyond = along(s.x, s.p, dp + (dq - dp) * (1 - eps));
  s.facilities.push_back(beyond);
  return s;
}

// k facilities within 1e-13 of p (a tiny radius) and x within 1e-12 of the bisector of p and q.
Sample tinyRadiusSample(std::mt19937_64& rng, double eps, int k) {
  std::uniform_real_distribution<double> jitter(-1e-13, 1e-13);
  Sample s{uniform(rng), uniform(rng), {}, {}};
  for (int i = 0; i < k; ++i) {
    s.facilities.push_back({s.p.coord[0] + jitter(rng), s.p.coord[1] + jitter(rng)});
  }
  // A point of the bisector, moved by a relative eps (about 1e-12 at most) towards p.
  const CPoint mid = s.q.getCenterValue(s.p);
  const double dx = s.p.coord[0] - s.q.coord[0], dy = s.p.coord[1] - s.q.coord[1];
  const double t = std::uniform_real_distribution<double>(-1, 1)(rng);
  s.x = {mid.coord[0] - dy * t + dx * eps, mid.coord[1] + dx * t + dy * eps};
  return s;
}

// q's k-th facility on the ray q -> x at 2 d(x,q), k - 1 more at q's location (never strictly
// closer to x than q): x is an answer exactly when that facility is not strictly closer.
Sample knnSample(std::mt19937_64& rng, double eps, int k) {
  Sample s{uniform(rng), {}, uniform(rng), {}};
  s.p = s.q;
  for (int i = 0; i + 1 < k; ++i) s.facilities.push_back(s.q);
  s.facilities.push_back(along(s.q, s.x, 2 * std::sqrt(s.x.getDist(&s.q)) * (1 + eps)));
  return s;
}

TEST(ConicStress, NoVerdictContradictsTheExactCount) {
  struct Case {
    const char* name;
    ConicTest test;
    Builder build;
    double eps;        // half-width of the uniform perturbation
    double clearly;    // a perturbation beyond the margin
    bool clearlySide;  // the verdict the clear perturbation must always get
  };
  const Case cases[] = {
      {"ellipse", ConicTest::Ellipse, ellipseSample, 3e-12, 1e-9, true},
      {"hyperbola", ConicTest::Hyperbola, hyperbolaSample, 3e-12, 1e-9, true},
      {"tiny_radius", ConicTest::Hyperbola, tinyRadiusSample, 1e-12, 1e-6, true},
      {"knn_region", ConicTest::KnnRegion, knnSample, 3e-12, 1e-9, true},
  };
  const int k = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 rng(20270103);
    std::uniform_real_distribution<double> eps(-c.eps, c.eps);
    int fired = 0;
    for (int i = 0; i < 20000; ++i) {
      const Sample s = c.build(rng, eps(rng), k);
      const Candidate x = candidateOf(s.x, s.q);
      const int closer = strictlyCloserCount(s.x, s.q, s.facilities);
      const double r2 = kthSquared(s.p, s.facilities, k);
      switch (c.test) {
        case ConicTest::Ellipse:
          if (insideEllipse(x, s.p, r2)) {
            ++fired;
            ASSERT_LT(closer, k) << "ellipse verdict for a non-answer, sample " << i;
          }
          break;
        case ConicTest::Hyperbola:
          if (beyondHyperbola(x, s.p, r2)) {
            ++fired;
            ASSERT_GE(closer, k) << "hyperbola verdict for an answer, sample " << i;
          }
          break;
        case ConicTest::KnnRegion:
          if (insideKnnRegion(x, r2)) {
            ++fired;
            ASSERT_LT(closer, k) << "kNN-region verdict for a non-answer, sample " << i;
          }
          break;
      }
    }
    // The samples straddle the boundary: some are decided, and none wrongly.
    EXPECT_GT(fired, 0);
    // Beyond the margin the tests decide every sample of the deciding side: where the slack of
    // the inequality, measured in the test's own scale, is clearly above GAMMA.
    int clear = 0;
    for (int i = 0; i < 2000; ++i) {
      const Sample s = c.build(rng, c.clearly, k);
      const Candidate x = candidateOf(s.x, s.q);
      const double r2 = kthSquared(s.p, s.facilities, k);
      const double dq = std::sqrt(x.dxq), dp = std::sqrt(s.x.getDist(&s.p)), r = std::sqrt(r2);
      const double slack = c.test == ConicTest::Ellipse     ? (r - dq - dp) / r
                           : c.test == ConicTest::Hyperbola ? (dq - dp - r) / dq
                                                            : (r - 2 * dq) / r;
      if (!(slack > 1e-10) || x.dxq < 1e-20) continue;
      ++clear;
      const bool verdict = c.test == ConicTest::Ellipse     ? insideEllipse(x, s.p, r2)
                           : c.test == ConicTest::Hyperbola ? beyondHyperbola(x, s.p, r2)
                                                            : insideKnnRegion(x, r2);
      ASSERT_EQ(verdict, c.clearlySide) << "sample " << i << " slack " << slack;
    }
    EXPECT_GT(clear, 500);
  }
}

TEST(ConicCounters, ReportGroup) {
  Counters c;
  c.knnRegion = 4;
  c.ellipse = 3;
  c.hyperbola = 2;
  c.searched = 1;
  EXPECT_EQ(c.settled(), 9);
  std::ostringstream out;
  printCounters(out, c);
  EXPECT_EQ(out.str(),
            "Conic settled by kNN region:  4\nConic settled by ellipse:  3\n"
            "Conic settled by hyperbola:  2\nConic searched:  1\nConic exact counts:  0\n");
}

}  // namespace
}  // namespace rknn::conic
