// Numeric constants that every geometric decision shares: the pi literal used for all angle
// conversions, the tolerances of the comparisons, and the fixed sentinels.
#pragma once

namespace rknn {

// Angles are converted with this literal, not the maths library's pi: the pruning decisions of the
// algorithms (and so their node-read counts) depend on the exact rounding it produces.
inline constexpr double kPi = 3.141592653589;
// Exactly 2 * kPi (doubling is exact), so a direction just below the positive x axis can round
// to exactly 360 degrees.
inline constexpr double kTwoPi = 6.283185307178;

// Two points closer than this on both axes are the same point.
inline constexpr double kSamePointTolerance = 1e-7;
// Squared distances must differ by more than this for one point to be strictly closer...
inline constexpr double kStrictlyCloserTolerance = 1e-15;
// ... or by more than this fraction of them where they are smaller than 1e-4 (points a few 1e-3
// apart or closer), so that the test keeps telling distances apart however close the points are.
inline constexpr double kStrictlyCloserRelative = 1e-11;
// The difference squared distances near d must exceed to tell one point strictly closer.
inline constexpr double strictlyCloserTolerance(double d) {
  return kStrictlyCloserRelative * d < kStrictlyCloserTolerance ? kStrictlyCloserRelative * d
                                                                : kStrictlyCloserTolerance;
}
// Pruning and verification tests, snapping onto the border of the unit square, equidistance.
inline constexpr double kPruneTolerance = 1e-11;
// Heap keys closer than this count as equal and are never exchanged.
inline constexpr double kHeapKeyTolerance = 1e-10;
// Polar angles (degrees) closer than this count as equal.
inline constexpr double kAngleTolerance = 1e-8;

// No bound yet / the largest bound (a squared distance far beyond the unit square).
inline constexpr double kNoBound = 50000;
// Marks an empty SIX sector.
inline constexpr double kEmptySector = 100;
// A k-trim result that prunes.
inline constexpr double kTrimPrunes = 100000;
// Intersection of two parallel lines: lies outside the unit square.
inline constexpr double kParallelSentinel = -1;

}  // namespace rknn
