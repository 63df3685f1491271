// The exact evaluation behind compareDistance: the difference of squared distances expanded into
// products of two coordinates, each product an exact integer times a power of two, summed in one
// wide two's-complement fixed-point accumulator that spans every finite double product.
#include "geometry/exact_predicates.h"

#include <cmath>
#include <cstdint>

#include "common/check.h"

namespace rknn {

namespace {

// Bit 0 of the accumulator weighs 2^kLowExponent. A product is held as a 106-bit integer times
// 2^(ea + eb - 106) with ea, eb the frexp exponents (-1073 for the smallest subnormal, 1024 for the
// largest double), so the exponent runs from -2252 to 1943 (doubled), the top bit to 2^2049, and
// eight such terms need a few bits more, plus the sign bit: bits 8 to about 4320 of 4352.
constexpr int kLowExponent = -2260;
constexpr int kLimbs = 68;  // 4352 bits

class WideSum {
 public:
  // Adds sign * a * b (sign = +1, -1, +2 or -2) exactly.
  void addProduct(int sign, double a, double b) {
    if (a == 0 || b == 0) return;
    int ea = 0, eb = 0;
    const double ma = std::frexp(a, &ea);  // a = ma * 2^ea, 0.5 <= |ma| < 1
    const double mb = std::frexp(b, &eb);
    const auto ia = static_cast<std::int64_t>(std::ldexp(ma, 53));  // exact, |ia| < 2^53
    const auto ib = static_cast<std::int64_t>(std::ldexp(mb, 53));
    bool negative = (ia < 0) != (ib < 0);
    if (sign < 0) negative = !negative;
    const unsigned __int128 magnitude = static_cast<unsigned __int128>(ia < 0 ? -ia : ia) *
                                        static_cast<unsigned __int128>(ib < 0 ? -ib : ib);
    int exponent = ea + eb - 106;  // the product is magnitude * 2^exponent
    if (sign == 2 || sign == -2) ++exponent;
    const int shift = exponent - kLowExponent;
    RKNN_CHECK(shift >= 0 && shift / 64 + 3 <= kLimbs);
    add(magnitude, shift, negative);
  }

  // -1, 0 or +1.
  int sign() const {
    if (static_cast<std::int64_t>(m_limb[kLimbs - 1]) < 0) return -1;
    for (std::uint64_t limb : m_limb) {
      if (limb != 0) return 1;
    }
    return 0;
  }

 private:
  void add(unsigned __int128 value, int shift, bool negative) {
    // value << shift spans at most three limbs starting at limb shift / 64.
    const int first = shift / 64;
    const int bits = shift % 64;
    const auto low = static_cast<std::uint64_t>(value);
    const auto high = static_cast<std::uint64_t>(value >> 64);
    std::uint64_t part[3] = {low, high, 0};
    if (bits != 0) {
      part[0] = low << bits;
      part[1] = (high << bits) | (low >> (64 - bits));
      part[2] = high >> (64 - bits);
    }
    if (!negative) {
      unsigned carry = 0;
      for (int i = first; i < kLimbs; ++i) {
        const std::uint64_t addend = i - first < 3 ? part[i - first] : 0;
        if (addend == 0 && carry == 0 && i - first >= 3) break;
        const std::uint64_t s = m_limb[i] + addend;
        const unsigned c1 = s < addend;
        const std::uint64_t t = s + carry;
        const unsigned c2 = t < s;
        m_limb[i] = t;
        carry = c1 | c2;
      }
    } else {
      unsigned borrow = 0;
      for (int i = first; i < kLimbs; ++i) {
        const std::uint64_t sub = i - first < 3 ? part[i - first] : 0;
        if (sub == 0 && borrow == 0 && i - first >= 3) break;
        const std::uint64_t d = m_limb[i] - sub;
        const unsigned b1 = m_limb[i] < sub;
        const std::uint64_t t = d - borrow;
        const unsigned b2 = d < borrow;
        m_limb[i] = t;
        borrow = b1 | b2;
      }
    }
  }

  std::uint64_t m_limb[kLimbs] = {};
};

}  // namespace

int exactCompareDistance(double px, double py, double ax, double ay, double bx, double by) {
  // |p - a|^2 - |p - b|^2 = ax^2 + ay^2 - bx^2 - by^2 - 2 px ax + 2 px bx - 2 py ay + 2 py by:
  // the squares of p cancel, and every remaining term is one product of two stored doubles.
  WideSum sum;
  sum.addProduct(1, ax, ax);
  sum.addProduct(1, ay, ay);
  sum.addProduct(-1, bx, bx);
  sum.addProduct(-1, by, by);
  sum.addProduct(-2, px, ax);
  sum.addProduct(2, px, bx);
  sum.addProduct(-2, py, ay);
  sum.addProduct(2, py, by);
  return sum.sign();
}

}  // namespace rknn
