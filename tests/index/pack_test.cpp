// The packing builder: a packed tree is a sound tree file (it loads with every check of the loader
// and validates), holds every point once at its place, is packed full (few leaves beyond the
// n / capacity it needs), and its bytes do not depend on the order the points came in.
#include "index/pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/index/tree_test_util.h"
#include "tests/support/point_sets.h"
#include "tests/support/temp_dir.h"

namespace rknn::testing {
namespace {

std::vector<PackPoint> packPoints(const std::vector<PointRecord>& records) {
  std::vector<PackPoint> out;
  for (const PointRecord& p : records) out.push_back({p.x, p.y, static_cast<int32_t>(p.id)});
  return out;
}

std::vector<PointRecord> lattice(int n) {
  std::vector<PointRecord> out;
  for (int i = 0; i < n; ++i) {
    // Every third point on one of a few addresses: equal keys everywhere in the sorts.
    const int cell = i % 3 == 0 ? i % 7 : i;
    out.push_back({i + 1, (cell % 16) / 16.0, (cell / 16 % 16) / 16.0});
  }
  return out;
}

TEST(PackedTree, LoadsValidatesAndHoldsEveryPointOnce) {
  struct Case {
    const char* what;
    std::vector<PointRecord> points;
    long blockLength;
  };
  const std::vector<Case> cases = {
      {"no points", {}, 1024},
      {"one point", {{7, 0.5, 0.25}}, 1024},
      {"exactly one leaf", uniformPoints(22, 1), 1024},
      {"one more than a leaf", uniformPoints(23, 2), 1024},
      {"capacity 2, the deepest tree", uniformPoints(300, 3), 0},
      {"lattice with duplicates", lattice(2000), 1024},
      {"clustered, 4 KB", clusteredPoints(20000, 4), 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("pack");
    const std::string file = dir.path() + "/tree";
    std::vector<PackPoint> points = packPoints(c.points);
    writePackedTree(file, c.blockLength, points);
    std::unique_ptr<CRTree> tree = loadTreeFile(file);  // throws on any defect the loader finds
    EXPECT_EQ(tree->validate(), "");
    EXPECT_EQ(tree->getRoot()->m_aggCount, static_cast<long>(c.points.size()));
    const std::map<long, FoundPoint> found = collectPoints(tree->getRoot());
    ASSERT_EQ(found.size(), c.points.size());
    for (const PointRecord& p : c.points) {
      const FoundPoint& f = found.at(p.id);
      EXPECT_EQ(f.count, 1) << p.id;
      EXPECT_EQ(f.x, p.x) << p.id;
      EXPECT_EQ(f.y, p.y) << p.id;
    }
    // Full leaves but the last of each of the ceil(sqrt(leaves)) slices.
    const long capacity = tree->getNodeCapacity();
    const auto n = static_cast<long>(c.points.size());
    const long leaves = (n + capacity - 1) / capacity;
    const auto slices = static_cast<long>(std::ceil(std::sqrt(static_cast<double>(leaves))));
    long leafBlocks = 0;
    std::vector<CNode*> stack{tree->getRoot()};
    while (!stack.empty()) {
      CNode* node = stack.back();
      stack.pop_back();
      if (node->isLeaf()) {
        ++leafBlocks;
      } else {
        for (long i = 0; i < node->m_numEntries; ++i) {
          stack.push_back(static_cast<CNode*>(node->getEntry(i)));
        }
      }
    }
    EXPECT_LE(leafBlocks, std::max(1L, leaves + slices));
  }
}

TEST(PackedTree, BytesDoNotDependOnTheInputOrder) {
  TempDir dir("pack");
  std::vector<PackPoint> points = packPoints(lattice(3000));
  writePackedTree(dir.path() + "/a", 1024, points);
  std::vector<PackPoint> reversed = packPoints(lattice(3000));
  std::reverse(reversed.begin(), reversed.end());
  writePackedTree(dir.path() + "/b", 1024, reversed);
  EXPECT_EQ(fileBytes(dir.path() + "/a"), fileBytes(dir.path() + "/b"));
}

}  // namespace
}  // namespace rknn::testing
