// Hilbert key: the reference indices, the unmasked spill of border coordinates, and the curve's
// defining properties (a bijection whose consecutive indices are neighbouring cells).
#include "geometry/hilbert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "geometry/point.h"

namespace {

TEST(HilbertC2I, ReferenceIndices) {
  struct Case { std::uint64_t x, y, index; };
  const Case cases[] = {
      {0, 0, 0},
      {1, 0, 1},
      {1, 1, 2},
      {0, 1, 3},
      {32767, 0, 357913941},
      {32767, 32767, 715827882},
      {0, 32767, 1073741823},
      {16384, 16384, 536870912},
      {12345, 6789, 214230386},
  };
  for (const Case& c : cases) {
    const std::uint64_t coord[2] = {c.x, c.y};
    EXPECT_EQ(hilbert_c2i(2, 15, coord), c.index) << c.x << ", " << c.y;
  }
}

TEST(HilbertC2I, BitTransposeInterleavesLevels) {
  // x = 0b01, y = 0b10 packed as y:x -> level 0 holds (x0=1, y0=0), level 1 (x1=0, y1=1).
  const std::uint64_t packed = (std::uint64_t{0b10} << 2) | 0b01;
  EXPECT_EQ(bitTranspose(2, 2, packed), 0b1001u);
}

TEST(CalHilbert, PointsIncludingTheBorderSpill) {
  struct Case { const char* name; double x, y; std::uint64_t key; };
  const Case cases[] = {
      {"centre", 0.5, 0.5, 536870912},
      {"origin", 0, 0, 0},
      // x = 1 reaches 2^15 and spills into y's lowest bit: the key of grid (0, 1).
      {"x = 1.0 spills", 1.0, 0.0, 3},
      // y = 1 spills beyond the 30 bits in use: the key of grid (0, 0).
      {"y = 1.0 drops out", 0.0, 1.0, 0},
      {"grid (12345, 6789)", 12345 / 32768.0, 6789 / 32768.0, 214230386},
      {"just below a cell border truncates", (12346 - 1e-9) / 32768.0, 6789 / 32768.0, 214230386},
  };
  for (const Case& c : cases) {
    const CPoint p(c.x, c.y);
    EXPECT_EQ(p.cal_hilbert(15, 2, 1.0), c.key) << c.name;
  }
}

TEST(CalHilbert, DistinctKeysForDistinctCellsInRange) {
  std::unordered_set<std::uint64_t> keys;
  int cells = 0;
  for (int gx = 0; gx < 32768; gx += 97) {
    for (int gy = 0; gy < 32768; gy += 89) {
      // A point inside the cell, away from its borders.
      const CPoint p((gx + 0.5) / 32768.0, (gy + 0.25) / 32768.0);
      const std::uint64_t key = p.cal_hilbert(15, 2, 1.0);
      EXPECT_LT(key, std::uint64_t{1} << 30);
      keys.insert(key);
      ++cells;
    }
  }
  EXPECT_EQ(keys.size(), static_cast<std::size_t>(cells));
}

TEST(HilbertC2I, SmallGridsAreContinuousCurvesFromTheOrigin) {
  // Every index is hit once, consecutive indices are edge neighbours, the walk starts at the
  // origin and ends at (0, 2^B - 1); it leaves the origin along x for an odd number of levels
  // (as with the 15 in use) and along y for an even one.
  for (unsigned bits = 2; bits <= 6; ++bits) {
    const std::uint64_t side = std::uint64_t{1} << bits;
    std::vector<std::pair<std::int64_t, std::int64_t>> cellOf(side * side, {-1, -1});
    for (std::uint64_t x = 0; x < side; ++x) {
      for (std::uint64_t y = 0; y < side; ++y) {
        const std::uint64_t coord[2] = {x, y};
        const std::uint64_t index = hilbert_c2i(2, bits, coord);
        ASSERT_LT(index, side * side) << bits;
        ASSERT_EQ(cellOf[index].first, -1) << "index hit twice, bits " << bits;
        cellOf[index] = {static_cast<std::int64_t>(x), static_cast<std::int64_t>(y)};
      }
    }
    for (std::uint64_t i = 1; i < side * side; ++i) {
      const auto [x0, y0] = cellOf[i - 1];
      const auto [x1, y1] = cellOf[i];
      EXPECT_EQ(std::llabs(x1 - x0) + std::llabs(y1 - y0), 1) << "bits " << bits << " i " << i;
    }
    EXPECT_EQ(cellOf[0], std::make_pair(std::int64_t{0}, std::int64_t{0}));
    const auto firstStep = bits % 2 == 1 ? std::make_pair(std::int64_t{1}, std::int64_t{0})
                                         : std::make_pair(std::int64_t{0}, std::int64_t{1});
    EXPECT_EQ(cellOf[1], firstStep) << bits;
    EXPECT_EQ(cellOf.back(), std::make_pair(std::int64_t{0}, static_cast<std::int64_t>(side - 1)));
  }
}

}  // namespace
