// The entry arena hands out aligned, non-overlapping memory beyond its first region, and serves
// the vectors of leaf entries like the ordinary heap does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <vector>

#include "index/entry_arena.h"
#include "index/node.h"

namespace {

// Each piece is filled with its round number, and both ends are checked after the last allocation,
// so a later piece laid over either end of an earlier one shows up as a wrong byte.
TEST(EntryArena, HandsOutAlignedDisjointMemoryPastItsFirstRegion) {
  CEntryArena arena(1 << 20);
  struct Piece {
    unsigned char* p;
    std::size_t size;
  };
  std::vector<Piece> pieces;
  // Mixed sizes, one larger than a whole region, 6 MB in all.
  const std::size_t sizes[] = {24, 64, 4400, 100000, 3 << 20, 8, 5888};
  std::size_t total = 0;
  // One pass over the seven sizes adds 3,256,112 bytes, so the 6,291,456-byte goal is reached in
  // the second pass, at its 3 MB piece, after 12 allocations.
  for (int round = 0; total < (std::size_t{6} << 20); ++round) {
    const std::size_t size = sizes[round % 7];
    const std::size_t alignment = round % 3 == 0 ? 16 : 8;
    auto* p = static_cast<unsigned char*>(arena.allocate(size, alignment));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u);
    std::memset(p, round & 0xff, size);
    pieces.push_back({p, size});
    total += size;
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const unsigned char expected = static_cast<unsigned char>(i & 0xff);
    EXPECT_EQ(pieces[i].p[0], expected) << i;
    EXPECT_EQ(pieces[i].p[pieces[i].size - 1], expected) << i;
  }
}

TEST(EntryArena, ServesGrowingVectorsOfEntries) {
  CEntryArena arena(1 << 20);
  // The arena is declared before the vectors that draw on it, so it is destroyed after them.
  // Nothing is reserved, so every leaf has to move to larger buffers as it grows.
  std::vector<std::pmr::vector<CDataEntry>> leaves;
  for (long leaf = 0; leaf < 50; ++leaf) {
    leaves.emplace_back(&arena);
    for (long i = 0; i < 500; ++i) {
      const double at[2] = {static_cast<double>(leaf), static_cast<double>(i)};
      // Leaf 3 with i = 97 gets id -3098. Since i stays below 1000, no two entries share an id.
      leaves.back().emplace_back(-(leaf * 1000 + i + 1), CRectangle(at), 1, 1.0);
    }
  }
  for (long leaf = 0; leaf < 50; ++leaf) {
    ASSERT_EQ(leaves[static_cast<std::size_t>(leaf)].size(), 500u);
    for (long i = 0; i < 500; i += 97) {
      const CDataEntry& e = leaves[static_cast<std::size_t>(leaf)][static_cast<std::size_t>(i)];
      EXPECT_EQ(e.m_id, -(leaf * 1000 + i + 1));
      EXPECT_EQ(e.m_mbr->getLow(1), static_cast<double>(i));
    }
  }
}

}  // namespace
