// The exact layout that insertion produces, pinned as a hash of the saved tree file, so that any
// change meant to make insertion faster (or any other refactoring) is proved not to change a
// single node. The hashes hold for this code base's sort (libstdc++'s std::sort): the order of
// equal keys in the insertion's sorts is otherwise unspecified.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/index/tree_test_util.h"
#include "tests/support/point_sets.h"
#include "tests/support/temp_dir.h"

namespace {

std::uint64_t fnv1a(const std::vector<char>& bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

TEST(RStarLayout, SavedTreesAreByteForByteAsPinned) {
  struct Case {
    const char* name;
    long blockLength;
    std::vector<rknn::testing::PointRecord> points;
    std::uint64_t hash;
  };
  std::vector<rknn::testing::PointRecord> grid;
  for (int i = 1; i <= 3000; ++i) {
    grid.push_back({i, (i % 50) / 49.0, (i / 50) / 60.0});
  }
  const std::vector<Case> cases = {
      {"uniform 4K", 4096, rknn::testing::uniformPoints(30000, 17), 12586212494178105213ULL},
      {"clustered 1K", 1024, rknn::testing::clusteredPoints(20000, 18), 9554716985339615222ULL},
      {"uniform B=0", 0, rknn::testing::uniformPoints(3000, 19), 5112910529600542364ULL},
      {"grid 1K", 1024, grid, 347847564983140245ULL},
  };
  rknn::testing::TempDir dir("layout");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = dir.path() + "/tree";
    rknn::testing::buildTree(name, c.blockLength, c.points)->saveTree();
    EXPECT_EQ(fnv1a(rknn::testing::fileBytes(name)), c.hash);
  }
}

}  // namespace
