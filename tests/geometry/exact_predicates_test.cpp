// The exact distance predicate against an independent exact evaluation: every double is an integer
// multiple of 2^-1074, so scaling by 2^1074 turns the difference of squared distances into integer
// arithmetic, done here with a plain schoolbook big integer.
#include "geometry/exact_predicates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/support/point_sets.h"

namespace {

// Sign and magnitude, base 2^32, least significant limb first.
struct Big {
  bool negative = false;
  std::vector<std::uint32_t> limbs;

  void trim() {
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
    if (limbs.empty()) negative = false;
  }
};

int compareMagnitude(const Big& a, const Big& b) {
  if (a.limbs.size() != b.limbs.size()) return a.limbs.size() < b.limbs.size() ? -1 : 1;
  for (size_t i = a.limbs.size(); i-- > 0;) {
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i] ? -1 : 1;
  }
  return 0;
}

Big addMagnitudes(const Big& a, const Big& b) {
  Big r;
  std::uint64_t carry = 0;
  for (size_t i = 0; i < std::max(a.limbs.size(), b.limbs.size()); ++i) {
    const std::uint64_t s =
        carry + (i < a.limbs.size() ? a.limbs[i] : 0) + (i < b.limbs.size() ? b.limbs[i] : 0);
    r.limbs.push_back(static_cast<std::uint32_t>(s));
    carry = s >> 32;
  }
  if (carry) r.limbs.push_back(static_cast<std::uint32_t>(carry));
  return r;
}

// |a| - |b| with |a| >= |b|.
Big subtractMagnitudes(const Big& a, const Big& b) {
  Big r;
  std::int64_t borrow = 0;
  for (size_t i = 0; i < a.limbs.size(); ++i) {
    std::int64_t d = static_cast<std::int64_t>(a.limbs[i]) - borrow -
                     (i < b.limbs.size() ? static_cast<std::int64_t>(b.limbs[i]) : 0);
    borrow = d < 0;
    if (d < 0) d += std::int64_t{1} << 32;
    r.limbs.push_back(static_cast<std::uint32_t>(d));
  }
  r.trim();
  return r;
}

Big add(const Big& a, const Big& b) {
  Big r;
  if (a.negative == b.negative) {
    r = addMagnitudes(a, b);
    r.negative = a.negative;
  } else if (compareMagnitude(a, b) >= 0) {
    r = subtractMagnitudes(a, b);
    r.negative = a.negative;
  } else {
    r = subtractMagnitudes(b, a);
    r.negative = b.negative;
  }
  r.trim();
  return r;
}

Big negate(Big a) {
  a.negative = !a.negative;
  a.trim();
  return a;
}

Big multiply(const Big& a, const Big& b) {
  Big r;
  r.limbs.assign(a.limbs.size() + b.limbs.size() + 1, 0);
  for (size_t i = 0; i < a.limbs.size(); ++i) {
    std::uint64_t carry = 0;
    for (size_t j = 0; j < b.limbs.size(); ++j) {
      const std::uint64_t t =
          static_cast<std::uint64_t>(a.limbs[i]) * b.limbs[j] + r.limbs[i + j] + carry;
      r.limbs[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    r.limbs[i + b.limbs.size()] += static_cast<std::uint32_t>(carry);
  }
  r.negative = a.negative != b.negative;
  r.trim();
  return r;
}

// x * 2^1074 as an integer, read straight off the bits of the double.
Big scaled(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int shift = 0;  // x = mantissa * 2^(shift - 1074)
  if (biased != 0) {
    mantissa |= std::uint64_t{1} << 52;
    shift = biased - 1;
  }
  Big r;
  r.limbs.assign(shift / 32 + 3, 0);
  const int word = shift / 32, bit = shift % 32;
  const unsigned __int128 v = static_cast<unsigned __int128>(mantissa) << bit;
  for (int i = 0; i < 3; ++i) r.limbs[word + i] = static_cast<std::uint32_t>(v >> (32 * i));
  r.negative = (bits >> 63) != 0;
  r.trim();
  return r;
}

int referenceSign(double px, double py, double ax, double ay, double bx, double by) {
  auto square = [](const Big& d) { return multiply(d, d); };
  const Big P[2] = {scaled(px), scaled(py)};
  const Big A[2] = {scaled(ax), scaled(ay)};
  const Big B[2] = {scaled(bx), scaled(by)};
  Big sum;
  for (int i = 0; i < 2; ++i) {
    sum = add(sum, square(add(P[i], negate(A[i]))));
    sum = add(sum, negate(square(add(P[i], negate(B[i])))));
  }
  if (sum.limbs.empty()) return 0;
  return sum.negative ? -1 : 1;
}

struct Triple {
  double p[2], a[2], b[2];
};

void expectAgrees(const Triple& t, const char* what) {
  const int expected = referenceSign(t.p[0], t.p[1], t.a[0], t.a[1], t.b[0], t.b[1]);
  EXPECT_EQ(rknn::compareDistance(t.p[0], t.p[1], t.a[0], t.a[1], t.b[0], t.b[1]), expected)
      << what << " p (" << t.p[0] << ", " << t.p[1] << ") a (" << t.a[0] << ", " << t.a[1]
      << ") b (" << t.b[0] << ", " << t.b[1] << ")";
  EXPECT_EQ(rknn::exactCompareDistance(t.p[0], t.p[1], t.a[0], t.a[1], t.b[0], t.b[1]), expected)
      << what;
  const CPoint p(t.p[0], t.p[1]), a(t.a[0], t.a[1]), b(t.b[0], t.b[1]);
  EXPECT_EQ(rknn::compareDistanceTo(p, a, b, rknn::roundedSquaredDistance(p, b)), expected)
      << what;
}

constexpr double kTiny = std::numeric_limits<double>::denorm_min();
constexpr double kMax = std::numeric_limits<double>::max();

TEST(CompareDistance, HandPickedCases) {
  const double half = 0.5;
  const double next = std::nextafter(half, 1.0);
  const Triple cases[] = {
      {{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}},                // all one point
      {{0.1, 0.1}, {0.5, 0.5}, {0.5, 0.500001}},           // a pair far from p
      {{0.1, 0.1}, {0.5, 0.5}, {0.5, next}},               // one ulp apart
      {{0.9, 0.5}, {0.5, 0.5}, {0.50000005, 0.5}},         // the nearer of a close pair
      {{0.3, 0.3}, {0.3, 0.7}, {0.7, 0.3}},                // mirror images: a tie
      {{0.1, 0.1}, {0.1 + 1e-9, 0.1}, {0.1, 0.1 + 1e-9}},  // a tie only on paper
      {{kTiny, 0}, {0, 0}, {2 * kTiny, 0}},                // subnormal coordinates
      {{0, 0}, {kTiny, 0}, {0, kTiny}},                    // subnormal tie
      {{kTiny, kTiny}, {0.5, 0}, {0, 0.5}},                // the squares of p decide
      {{kTiny, 0}, {half, 0}, {0, half}},
      {{-0.0, 0}, {0, 0}, {0, -0.0}},                      // signed zeros
      {{1e300, 1e300}, {-1e300, 1e300}, {1e300, -1e300}},  // squares overflow
      {{1e300, 0}, {0, 0}, {2e300, std::nextafter(0.0, 1.0)}},
      {{0.5, 0.5}, {0.5 - 1e-16, 0.5}, {0.5, 0.5 + 1e-16}},
      // The ends of the double range: products of the smallest subnormals, and of the largest
      // doubles, whose squared distances overflow.
      {{kTiny, kTiny}, {kTiny, 0}, {0, kTiny}},
      {{kTiny, 0}, {2 * kTiny, 3 * kTiny}, {3 * kTiny, 2 * kTiny}},
      {{-kMax / 2, 0}, {kMax / 2, 0}, {0, kMax / 2}},
      {{kMax, kMax}, {-kMax, kMax}, {kMax, -kMax}},
      {{kMax, kTiny}, {-kMax, 0}, {-kMax, 2 * kTiny}},
  };
  for (const Triple& t : cases) expectAgrees(t, "hand-picked");
}

// A random finite double of either sign with a random exponent in [lowExp, highExp].
double randomDouble(rknn::testing::SplitMix64& random, int lowExp, int highExp) {
  const double m = random.nextUnit() + 0.5;
  const int e = lowExp + static_cast<int>(random.next() % (highExp - lowExp + 1));
  const double v = std::ldexp(m, e);
  return random.next() % 2 ? -v : v;
}

TEST(CompareDistance, AgreesWithExactArithmeticOnRandomAndAdversarialInputs) {
  rknn::testing::SplitMix64 random(2027);
  for (int i = 0; i < 20000; ++i) {
    Triple t;
    const int kind = i % 6;
    for (int axis = 0; axis < 2; ++axis) {
      const double base = random.nextUnit();
      switch (kind) {
        case 0:  // uniform in the unit square
          t.p[axis] = random.nextUnit();
          t.a[axis] = random.nextUnit();
          t.b[axis] = random.nextUnit();
          break;
        case 1: {  // a and b a few ulps to 1e-6 apart, p anywhere
          const double gap = std::ldexp(1.0, -20 - static_cast<int>(random.next() % 33));
          t.p[axis] = random.nextUnit();
          t.a[axis] = base;
          t.b[axis] = base + gap * static_cast<double>(random.next() % 5);
          break;
        }
        case 2: {  // all three within a few ulps
          t.p[axis] = base;
          t.a[axis] = std::nextafter(base, 1.0);
          t.b[axis] = std::nextafter(base, 0.0);
          if (random.next() % 2) t.b[axis] = std::nextafter(t.a[axis], 1.0);
          break;
        }
        case 3:  // every magnitude, subnormals included
          t.p[axis] = randomDouble(random, -1074, 4);
          t.a[axis] = randomDouble(random, -1074, 4);
          t.b[axis] = randomDouble(random, -1074, 4);
          break;
        case 4:  // huge and tiny mixed
          t.p[axis] = randomDouble(random, -1074, 1000);
          t.a[axis] = randomDouble(random, -1074, 1000);
          t.b[axis] = randomDouble(random, -1074, 1000);
          break;
        default:  // lattice points with many exact ties
          t.p[axis] = static_cast<double>(random.next() % 8) / 8;
          t.a[axis] = static_cast<double>(random.next() % 8) / 8;
          t.b[axis] = static_cast<double>(random.next() % 8) / 8;
          break;
      }
    }
    if (kind == 2 && i % 12 == 2) {
      // p on the diagonal and b the mirror image of a: an exact tie of close points.
      t.p[1] = t.p[0];
      t.b[0] = t.a[1];
      t.b[1] = t.a[0];
    }
    expectAgrees(t, "random");
    if (HasFailure()) break;
  }
}

TEST(CompareDistance, RectangleTestUsesTheNearestPointOfTheRectangle) {
  const double lo[2] = {0.5, 0.5};
  const double hi[2] = {0.6, 0.6};
  const CPoint p(0.4, 0.5);
  // The nearest point of the rectangle is (0.5, 0.5), 0.1 away.
  EXPECT_TRUE(rknn::rectangleStrictlyCloser(p, lo, hi, CPoint(0.4, 0.61)));
  // 0.4 - 0.5 and 0.5 - 0.6 round differently: the exact answer decides, whatever it is.
  EXPECT_EQ(rknn::rectangleStrictlyCloser(p, lo, hi, CPoint(0.4, 0.6)),
            referenceSign(0.4, 0.5, 0.5, 0.5, 0.4, 0.6) < 0);
  EXPECT_FALSE(rknn::rectangleStrictlyCloser(p, lo, hi, CPoint(0.45, 0.5)));
}

}  // namespace
