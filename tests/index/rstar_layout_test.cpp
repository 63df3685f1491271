// The exact layout that insertion produces, pinned as a hash of the saved tree file, so that any
// change meant to make insertion faster (or any other refactoring) is proved not to change a
// single node. The hashes were taken from the first, straightforward implementation. They hold
// for this code base's sort (libstdc++'s std::sort): the order of equal keys in the insertion's
// sorts is otherwise unspecified.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/index/layout_points.h"
#include "tests/index/tree_test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using rknn::testing::PointRecord;

std::uint64_t fnv1a(const std::vector<char>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::uint64_t savedHash(long blockLength, const std::vector<PointRecord>& points) {
  rknn::testing::TempDir dir("layout");
  const std::string name = dir.path() + "/tree";
  rknn::testing::buildTree(name, blockLength, points)->saveTree();
  return fnv1a(rknn::testing::fileBytes(name));
}

TEST(RStarLayout, SavedTreesAreByteForByteAsPinned) {
  struct Case {
    const char* name;
    long blockLength;
    std::vector<PointRecord> points;
    std::uint64_t hash;
  };
  std::vector<PointRecord> grid;
  for (int i = 1; i <= 3000; ++i) {
    grid.push_back({i, (i % 50) / 49.0, (i / 50) / 60.0});
  }
  const std::vector<Case> cases = {
      {"uniform 4K", 4096, rknn::testing::layoutUniform(30000, 17), 17955585754698804099ULL},
      {"clustered 1K", 1024, rknn::testing::layoutClustered(20000, 18), 16804287502621501939ULL},
      {"uniform B=0", 0, rknn::testing::layoutUniform(3000, 19), 15491707545762920418ULL},
      {"grid 1K", 1024, grid, 347847564983140245ULL},
      // The 55th point makes the root split while a reinsertion is pending, and the old root
      // level then overflows again in the same insertion: it has no flag and splits (ASan
      // builds check that nothing outside the flags is touched).
      {"old root level overflows, B=148", 148, rknn::testing::layoutUniform(55, 9), 7793983005586854692ULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(savedHash(c.blockLength, c.points), c.hash);
  }
}

// The same case on its own: the root grows during the insertion of the 55th point, and the
// insertion still leaves a sound tree.
TEST(RStarLayout, RootGrowthDuringOneInsertionKeepsEveryInvariant) {
  const std::vector<PointRecord> points = rknn::testing::layoutUniform(55, 9);
  std::vector<PointRecord> before(points.begin(), points.end() - 1);
  auto tree = rknn::testing::buildTree("unused", 148, before);
  const long level = tree->getRoot()->m_level;
  double p[2] = {points.back().x, points.back().y};
  tree->insertData(points.back().id, p, 1.0);
  EXPECT_GT(tree->getRoot()->m_level, level);
  EXPECT_EQ(tree->validate(), "");
  EXPECT_EQ(tree->getRoot()->m_aggCount, 55);
}

}  // namespace
