// The crossings of one new bisector counted along it, instead of each crossing against each
// object. Along a line, how much farther a point is from an object than from q changes linearly,
// so in the crossings' order along the line the crossings an object is closer to than q form a
// run at one end, and those it is farther from a run at the other: a few evaluations per object
// find them, and the counts are a prefix sum. At large k a new bisector crosses hundreds of
// others within the zone, and the kernel's crossings-times-objects distances were the largest
// part of an addition.
//
// The counts are those of zone_kernels::countCrossingsByDistance, bit for bit: an object is
// taken by its run only where its linear margin is far enough from its circle through q
// (kUnsureMargin) that the kernel's rounded distances decide the same, and a crossing where
// some object is not that far is handed to the kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "algorithms/infzone/zone_kernels.h"

namespace zone_kernels {

class CrossingSweep {
 public:
  // A squared-distance margin within which the run of an object is not trusted: it covers the
  // near band (kNearBisector), the rounding of the kernel's distances and of the linear margin,
  // and the crossings' distance from the line (kResidualLimit, times the largest distance from q
  // to an object, 4 * sqrt 2, twice).
  static constexpr double kUnsureMargin = 3e-11;
  // A crossing farther than this from the line through the first along the bisector's
  // direction (on either axis, summed) goes to the kernel.
  static constexpr double kResidualLimit = 1e-12;
  // Every object and q lie within [-kReach, kReach] on both axes (the reflections of q lie
  // within [-1, 2]); otherwise the margins above do not hold, and the kernel counts everything.
  static constexpr double kReach = 2;
  // With fewer crossings or objects than these the kernel is as fast or faster (its work is
  // crossings times objects, the sweep's a sort of the crossings and a few steps per object), and
  // counts them. Measured on InfZone 9: slower with the sweep at k = 50 on a million points
  // (about 200 objects), on a par at k = 100 (400), 5% faster at k = 200, 19% at k = 1,000.
  static constexpr std::size_t kFewCrossings = 16;
  static constexpr std::size_t kFewObjects = 400;

  // Counts the crossings of v as countCrossingsByDistance(xs, ys, paddedN, v) does, by the sweep
  // where it pays (or where `always`, for tests). They lie on
  // the line a0*x + a1*y = a2 (only a0 and a1 are read), in the unit square; objects 0..n-1 are
  // the objects, n..paddedN-1 padding that counts as neither; q at (qx, qy), and v.dQ[i] is the
  // crossing's squared distance from q. Returns how many crossings the kernel counted.
  std::size_t count(double a0, double a1, double qx, double qy, const double* xs, const double* ys,
                    std::size_t n, std::size_t paddedN, const CrossingLanes& v,
                    bool always = false);

 private:
  void countByKernel(const double* xs, const double* ys, std::size_t paddedN,
                     const CrossingLanes& v, std::size_t i) const;

  std::vector<std::pair<double, std::uint32_t>> order_;  // position along the line, crossing
  std::vector<int> closer_;  // per rank, the objects whose closer run starts (+) or ends (-)
  std::vector<int> unsure_;  // the same for the runs not trusted
  std::vector<std::uint32_t> byKernel_;
  std::vector<std::uint32_t> rankOf_;  // per object, the rank of the crossing it made
  static constexpr std::uint32_t kNoRank = UINT32_MAX;
  static constexpr int kHintSteps = 4;
};

}  // namespace zone_kernels
