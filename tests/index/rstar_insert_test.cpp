// R*-tree insertion: where an entry lands, when a full node reinserts and when it splits, and
// the invariants that must hold after every insertion whatever the data.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "geometry/rectangle.h"
#include "index/node.h"
#include "index/rtree.h"
#include "tests/index/tree_test_util.h"
#include "tests/support/point_sets.h"

namespace {

using rknn::testing::PointRecord;

std::unique_ptr<CEntry> dataEntry(long id, double x, double y) {
  double p[2] = {x, y};
  return std::make_unique<CEntry>(-id, new CRectangle(p), 1, 1.0);
}

// A level-1 tree made by hand: each inner vector is one leaf's points (ids numbered from 1).
struct HandTree {
  std::unique_ptr<CRTree> tree;
  long nextId = 1;

  HandTree(long blockLength, const std::vector<std::vector<std::pair<double, double>>>& leaves)
      : tree(std::make_unique<CRTree>("unused", blockLength, 0.5, 32, 0.4, 0.3)) {
    auto root = std::make_unique<CIndexNode>(1, tree.get());
    for (const auto& points : leaves) {
      auto leaf = std::make_unique<CLeafNode>(tree.get());
      for (auto [x, y] : points) {
        leaf->insertEntry(dataEntry(nextId++, x, y));
      }
      root->insertEntry(std::move(leaf));
    }
    tree->m_root = std::move(root);
  }
  CNode* leaf(long i) { return static_cast<CNode*>(tree->getRoot()->getEntry(i)); }
  void insert(double x, double y) {
    double p[2] = {x, y};
    tree->insertData(nextId++, p, 1.0);
  }
};

TEST(RStarInsert, FirstEntryLandsInTheRootLeaf) {
  auto tree = rknn::testing::buildTree("unused", 1024, {{7, 0.25, 0.75}});
  CNode* root = tree->getRoot();
  ASSERT_TRUE(root->isLeaf());
  EXPECT_EQ(root->m_numEntries, 1);
  EXPECT_EQ(root->m_aggCount, 1);
  EXPECT_EQ(root->m_aggValue, 1.0);
  EXPECT_EQ(root->getEntry(0)->m_id, -7);
  EXPECT_EQ(root->m_mbr->getLow(0), 0.25);
  EXPECT_EQ(root->m_mbr->getHigh(1), 0.75);
}

TEST(RStarInsert, RootSplitsWithoutReinsertionAtCapacityPlusOne) {
  for (long blockLength : {1024L, 0L}) {
    SCOPED_TRACE(blockLength);
    long b = blockLength;
    const long capacity = CRTree::calNodeCapacity(b);
    const std::vector<PointRecord> points =
        rknn::testing::uniformPoints(static_cast<int>(capacity + 1), 9);
    std::vector<PointRecord> full(points.begin(), points.end() - 1);
    EXPECT_TRUE(rknn::testing::buildTree("unused", blockLength, full)->getRoot()->isLeaf());

    auto tree = rknn::testing::buildTree("unused", blockLength, points);
    CNode* root = tree->getRoot();
    ASSERT_EQ(root->m_level, 1);
    ASSERT_EQ(root->m_numEntries, 2);
    const long a = static_cast<CNode*>(root->getEntry(0))->m_aggCount;
    const long c = static_cast<CNode*>(root->getEntry(1))->m_aggCount;
    EXPECT_EQ(a + c, capacity + 1);
    // The smallest group has trunc((C + 1) * 0.4) entries, less one when that is 1.
    EXPECT_GE(std::min(a, c), capacity == 2 ? 1 : static_cast<long>((capacity + 1) * 0.4));
    EXPECT_EQ(tree->validate(), "");
  }
}

TEST(RStarInsert, FirstOverflowOfALeafReinsertsItsFarthestEntries) {
  // Leaf 0: 15 points around (0.2, 0.5) and 7 far above and below at x = 0.7, full at C = 22.
  // Leaf 1: a tall column at x = 0.8..0.85 that the 7 outliers join when they are reinserted.
  std::vector<std::pair<double, double>> left;
  for (int i = 0; i < 15; ++i) {
    left.emplace_back(0.19 + 0.001 * i, 0.49 + 0.001 * i);
  }
  for (double y : {0.1, 0.12, 0.15, 0.2, 0.8, 0.85, 0.9}) {
    left.emplace_back(0.7, y);
  }
  const std::vector<std::pair<double, double>> right = {
      {0.8, 0.05}, {0.85, 0.95}, {0.82, 0.5}, {0.83, 0.3}, {0.84, 0.7}};
  HandTree t(1024, {left, right});
  ASSERT_EQ(t.leaf(0)->m_numEntries, 22);

  t.insert(0.2, 0.5);
  CNode* root = t.tree->getRoot();
  ASSERT_EQ(root->m_numEntries, 2) << "a split instead of a forced reinsertion";
  EXPECT_EQ(t.leaf(0)->m_numEntries, 23 - 7);  // ceil(23 * 0.3) = 7 left the leaf
  EXPECT_EQ(t.leaf(1)->m_numEntries, 5 + 7);
  for (long i = 0; i < t.leaf(1)->m_numEntries; ++i) {
    const double x = t.leaf(1)->getEntry(i)->m_mbr->getLow(0);
    EXPECT_GE(x, 0.7);
  }
  // The kept entries are ordered from the farthest to the nearest of the old centre (0.445, 0.5).
  double previous = 1e9;
  for (long i = 0; i < t.leaf(0)->m_numEntries - 1; ++i) {  // the last one is the new point
    CRectangle c;
    t.leaf(0)->getEntry(i)->m_mbr->getCenter(&c);
    const double d = (c.getLow(0) - 0.445) * (c.getLow(0) - 0.445) +
                     (c.getLow(1) - 0.5) * (c.getLow(1) - 0.5);
    EXPECT_LE(d, previous);
    previous = d;
  }
  EXPECT_EQ(root->m_aggCount, 28);
  EXPECT_EQ(t.tree->validate(), "");
}

TEST(RStarInsert, SecondOverflowAtTheSameLevelInOneInsertionSplits) {
  // Leaf 0 is a full grid in [0.1, 0.3]^2; leaf 1 a single far point. The reinserted corners
  // of leaf 0 come straight back to it, and the last of them overflows it a second time.
  std::vector<std::pair<double, double>> grid;
  for (int i = 0; i < 22; ++i) {
    grid.emplace_back(0.1 + 0.2 * (i % 5) / 4.0, 0.1 + 0.2 * (i / 5) / 4.0);
  }
  HandTree t(1024, {grid, {{0.9, 0.9}}});
  t.insert(0.21, 0.21);
  CNode* root = t.tree->getRoot();
  EXPECT_EQ(root->m_level, 1);
  EXPECT_EQ(root->m_numEntries, 3) << "the second overflow must split";
  EXPECT_EQ(root->m_aggCount, 24);
  EXPECT_EQ(t.leaf(0)->m_aggCount + t.leaf(1)->m_aggCount + t.leaf(2)->m_aggCount, 24);
  EXPECT_EQ(t.tree->validate(), "");
}

TEST(RStarInsert, PointInsideSeveralChildrenGoesToTheSmallest) {
  HandTree t(1024, {{{0.0, 0.0}, {1.0, 1.0}}, {{0.4, 0.4}, {0.6, 0.6}}, {{0.3, 0.3}, {0.7, 0.7}}});
  t.insert(0.5, 0.5);
  EXPECT_EQ(t.leaf(0)->m_numEntries, 2);
  EXPECT_EQ(t.leaf(1)->m_numEntries, 3);
  EXPECT_EQ(t.leaf(2)->m_numEntries, 2);
}

// With more children than the near-minimum-overlap factor (32), only the 32 that grow least
// compete on overlap. Leaf 0 is a tall strip just left of the new point: it grows most, but
// growing it overlaps nothing. Leaves 1..32 are small squares further left, in a column; each
// grows less but, grown, crosses the strip. Were all 33 compared, the strip would win with no
// overlap increase; among the 32 candidates the square level with the point (leaf 17) wins.
TEST(RStarInsert, OnlyTheLeastGrowingChildrenCompeteOnOverlap) {
  std::vector<std::vector<std::pair<double, double>>> leaves = {{{0.47, 0.0}, {0.48, 1.0}}};
  for (int j = 0; j < 32; ++j) {
    const double y = 0.3 + 0.0125 * j;
    leaves.push_back({{0.44, y}, {0.445, y + 0.005}});
  }
  HandTree t(4096, leaves);  // capacity 92: room for 33 children
  t.insert(0.5, 0.5);
  EXPECT_EQ(t.leaf(0)->m_numEntries, 2) << "the overlap test must skip the strip";
  EXPECT_EQ(t.leaf(17)->m_numEntries, 3);
  EXPECT_EQ(t.tree->validate(), "");
}

// Every invariant after every single insertion, for data that stresses ties (identical points,
// points on one line, a grid) as well as ordinary data, at the usual and the smallest capacity.
TEST(RStarInsert, InvariantsHoldAfterEveryInsertion) {
  struct Case {
    const char* name;
    long blockLength;
    std::vector<PointRecord> points;
  };
  std::vector<PointRecord> same, line, grid;
  for (int i = 1; i <= 300; ++i) {
    same.push_back({i, 0.5, 0.5});
    line.push_back({i, (i % 37) / 37.0, 0.25});
    grid.push_back({i, (i % 17) / 16.0, (i / 17) / 16.0});
  }
  std::vector<Case> cases = {
      {"uniform B=1024", 1024, rknn::testing::uniformPoints(2500, 1)},
      {"clustered B=1024", 1024, rknn::testing::clusteredPoints(2500, 2)},
      {"uniform B=0", 0, rknn::testing::uniformPoints(1200, 3)},
      {"identical B=0", 0, same},
      {"identical B=1024", 1024, same},
      {"one line B=0", 0, line},
      {"grid B=1024", 1024, grid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto tree = std::make_unique<CRTree>("unused", c.blockLength, 0.5, 32, 0.4, 0.3);
    tree->initRoot();
    for (std::size_t i = 0; i < c.points.size(); ++i) {
      double p[2] = {c.points[i].x, c.points[i].y};
      tree->insertData(c.points[i].id, p, 1.0);
      const std::string defect = tree->validate();
      ASSERT_EQ(defect, "") << "after inserting point " << i + 1;
      ASSERT_EQ(tree->getRoot()->m_aggCount, static_cast<long>(i + 1));
    }
    const auto found = rknn::testing::collectPoints(tree->getRoot());
    ASSERT_EQ(found.size(), c.points.size());
    for (const PointRecord& p : c.points) {
      EXPECT_EQ(found.at(p.id).count, 1);
    }
  }
}

}  // namespace
