// The tree file: node capacity, the byte layout of header and nodes, breadth-first numbering,
// and saving then loading a tree back into memory.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "geometry/rectangle.h"
#include "index/coding.h"
#include "index/node.h"
#include "index/rtree.h"
#include "tests/index/tree_test_util.h"
#include "tests/support/point_sets.h"
#include "tests/support/temp_dir.h"

namespace {

using rknn::testing::PointRecord;

TEST(NodeCapacity, FollowsTheLeafLayoutAndFallsBackForBlockLengthZero) {
  struct Case {
    long blockLength;
    long capacity;
    long resultingLength;
  };
  for (Case c : {Case{1024, 22, 1024}, Case{4096, 92, 4096}, Case{2048, 46, 2048},
                 Case{148, 3, 148}, Case{0, 2, 148}}) {
    SCOPED_TRACE(c.blockLength);
    long b = c.blockLength;
    EXPECT_EQ(CRTree::calNodeCapacity(b), c.capacity);
    EXPECT_EQ(b, c.resultingLength);
  }
}

TEST(Coding, LittleEndianWhateverTheHost) {
  char bytes[8];
  rknn::EncodeFixed32(bytes, -5);
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 4),
            (std::vector<unsigned char>{0xfb, 0xff, 0xff, 0xff}));
  EXPECT_EQ(rknn::DecodeFixed32(bytes), -5);
  rknn::EncodeDouble(bytes, 0.3);  // 0x3FD3333333333333
  EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 8),
            (std::vector<unsigned char>{0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0xd3, 0x3f}));
  EXPECT_EQ(rknn::DecodeDouble(bytes), 0.3);
}

// Bytes of a value, little-endian, written out by hand so that the check does not reuse the
// encoder under test.
void put(std::vector<unsigned char>& out, std::size_t offset, std::initializer_list<unsigned char> b) {
  std::copy(b.begin(), b.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
}

TEST(TreeFile, GoldenBytesOfAOnePointTree) {
  rknn::testing::TempDir dir("treefile");
  const std::string name = dir.path() + "/tiny";
  rknn::testing::buildTree(name, 0, {{5, 0.25, 0.5}})->saveTree();

  std::vector<unsigned char> expected(2 * 148, 0);
  put(expected, 0, {0x94, 0, 0, 0});                              // block length 148
  put(expected, 4, {2, 0, 0, 0});                                 // capacity 2
  put(expected, 8, {0, 0, 0, 0, 0, 0, 0xe0, 0x3f});               // fill factor 0.5
  put(expected, 16, {0, 0, 0, 0, 0, 0, 0x40, 0x40});              // near-minimum overlap 32
  put(expected, 24, {0x9a, 0x99, 0x99, 0x99, 0x99, 0x99, 0xd9, 0x3f});  // split 0.4
  put(expected, 32, {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0xd3, 0x3f});  // reinsert 0.3
  const std::size_t leaf = 148;
  put(expected, leaf + 0, {0, 0, 0, 0});                          // level 0
  put(expected, leaf + 4, {1, 0, 0, 0});                          // one entry
  put(expected, leaf + 8, {0, 0, 0, 0, 0, 0, 0xf0, 0x3f});        // value sum 1.0
  put(expected, leaf + 16, {0xfb, 0xff, 0xff, 0xff});             // id 5 stored as -5
  put(expected, leaf + 20, {0, 0, 0, 0, 0, 0, 0xf0, 0x3f});       // its value 1.0
  put(expected, leaf + 28, {0, 0, 0, 0, 0, 0, 0xd0, 0x3f});       // low x 0.25
  put(expected, leaf + 36, {0, 0, 0, 0, 0, 0, 0xe0, 0x3f});       // low y 0.5
  put(expected, leaf + 44, {0, 0, 0, 0, 0, 0, 0xd0, 0x3f});       // high x 0.25
  put(expected, leaf + 52, {0, 0, 0, 0, 0, 0, 0xe0, 0x3f});       // high y 0.5

  const std::vector<char> actual = rknn::testing::fileBytes(name);
  EXPECT_EQ(std::vector<unsigned char>(actual.begin(), actual.end()), expected);
}

TEST(TreeFile, RootLeafTreeHasTwoBlocksAndLoadsWithoutReadingMore) {
  rknn::testing::TempDir dir("treefile");
  const std::string name = dir.path() + "/leafroot";
  const std::vector<PointRecord> points = rknn::testing::uniformPoints(10, 3);
  rknn::testing::buildTree(name, 1024, points)->saveTree();
  EXPECT_EQ(rknn::testing::fileBytes(name).size(), 2u * 1024u);

  CRTree tree(name);
  CNode* root = tree.getRoot();
  ASSERT_TRUE(root->isLeaf());
  EXPECT_EQ(root->m_numEntries, 10);
  EXPECT_EQ(root->m_aggCount, 10);
  EXPECT_EQ(root->m_id, 0);  // the loaded root is not numbered
  EXPECT_EQ(tree.getNodeCapacity(), 22);
  tree.loadTree();  // nothing below the root: the closed file is not needed
  EXPECT_EQ(tree.validate(), "");
}

TEST(TreeFile, EmptyTreeIsAHeaderAndAnEmptyRootLeaf) {
  rknn::testing::TempDir dir("treefile");
  const std::string name = dir.path() + "/empty";
  rknn::testing::buildTree(name, 1024, {})->saveTree();
  EXPECT_EQ(rknn::testing::fileBytes(name).size(), 2u * 1024u);
  auto tree = rknn::testing::loadTreeFile(name);
  EXPECT_TRUE(tree->getRoot()->isLeaf());
  EXPECT_EQ(tree->getRoot()->m_numEntries, 0);
  EXPECT_EQ(tree->getRoot()->m_aggCount, 0);
}

// Entries keep ids and counts in 32 bits, as the file does. The largest object id the file can
// hold (2^31, stored as -2^31) survives saving and loading and negates to itself as a long; an id
// beyond 32 bits stops the insertion at once instead of wrapping into another object's id.
TEST(TreeFile, ObjectIdsUseAllOfTheirThirtyTwoBits) {
  rknn::testing::TempDir dir("treefile");
  const std::string name = dir.path() + "/wide";
  constexpr long kLargest = 2147483648L;
  std::unique_ptr<CRTree> built = rknn::testing::buildTree(name, 1024, {{1, 0.25, 0.25}});
  double at[2] = {0.75, 0.5};
  built->insertData(kLargest, at, 1.0);
  built->saveTree();
  auto tree = rknn::testing::loadTreeFile(name);
  const std::map<long, rknn::testing::FoundPoint> found =
      rknn::testing::collectPoints(tree->getRoot());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found.begin()->first, 1);
  EXPECT_EQ(found.rbegin()->first, kLargest);
  EXPECT_EQ(found.rbegin()->second.x, 0.75);

  EXPECT_DEATH(built->insertData(kLargest + 1, at, 1.0), "INT32_MIN");
  CEntry entry(0, CRectangle(), 1, 1.0);
  EXPECT_DEATH(entry.m_aggCount += 2147483647L, "INT32_MAX");
}

TEST(TreeFile, ThreeLeavesLandInBlocksTwoToFourInTheRootsEntryOrder) {
  rknn::testing::TempDir dir("treefile");
  const std::string name = dir.path() + "/three";
  // Insert until the level-1 root holds three leaves.
  const std::vector<PointRecord> all = rknn::testing::uniformPoints(200, 11);
  std::vector<PointRecord> points;
  std::unique_ptr<CRTree> built;
  for (const PointRecord& p : all) {
    points.push_back(p);
    built = rknn::testing::buildTree(name, 1024, points);
    if (built->getRoot()->m_level == 1 && built->getRoot()->m_numEntries == 3) {
      break;
    }
  }
  ASSERT_EQ(built->getRoot()->m_numEntries, 3);
  built->saveTree();
  const std::vector<char> bytes = rknn::testing::fileBytes(name);
  ASSERT_EQ(bytes.size(), 5u * 1024u);

  auto loaded = rknn::testing::loadTreeFile(name);
  CNode* root = loaded->getRoot();
  ASSERT_EQ(root->m_level, 1);
  ASSERT_EQ(root->m_numEntries, 3);
  for (long i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    CNode* leaf = static_cast<CNode*>(root->getEntry(i));
    EXPECT_EQ(leaf->m_id, 2 + i);
    // Block 2 + i is the i-th leaf of the built tree, entry for entry.
    CNode* original = static_cast<CNode*>(built->getRoot()->getEntry(i));
    const char* block = bytes.data() + (2 + i) * 1024;
    EXPECT_EQ(rknn::DecodeFixed32(block + 0), 0);
    ASSERT_EQ(rknn::DecodeFixed32(block + 4), original->m_numEntries);
    ASSERT_EQ(leaf->m_numEntries, original->m_numEntries);
    for (long j = 0; j < leaf->m_numEntries; ++j) {
      EXPECT_EQ(rknn::DecodeFixed32(block + 16 + 44 * j), original->getEntry(j)->m_id);
      EXPECT_EQ(leaf->getEntry(j)->m_id, original->getEntry(j)->m_id);
      EXPECT_EQ(leaf->getEntry(j)->m_mbr->getLow(0), original->getEntry(j)->m_mbr->getLow(0));
    }
  }
  EXPECT_EQ(loaded->validate(), "");
}

TEST(TreeFile, SavedAndReloadedTreeKeepsEveryPointOnceAndEveryInvariant) {
  struct Case {
    long blockLength;
    int n;
  };
  for (Case c : {Case{1024, 5000}, Case{0, 600}, Case{4096, 3000}, Case{1024, -2000}}) {
    // A negative count: the same with the entries of the loaded tree in an entry arena.
    const bool arena = c.n < 0;
    c.n = arena ? -c.n : c.n;
    SCOPED_TRACE(std::to_string(c.blockLength) + (arena ? " arena" : ""));
    std::optional<rknn::testing::EntriesFromArena> fromArena;
    if (arena) fromArena.emplace();
    rknn::testing::TempDir dir("treefile");
    const std::string name = dir.path() + "/tree";
    const std::vector<PointRecord> points = rknn::testing::clusteredPoints(c.n, 5);
    auto built = rknn::testing::buildTree(name, c.blockLength, points);
    ASSERT_EQ(built->validate(), "");
    built->saveTree();
    const std::size_t size = rknn::testing::fileBytes(name).size();
    EXPECT_EQ(size % static_cast<std::size_t>(built->getBlockLength()), 0u);

    auto loaded = rknn::testing::loadTreeFile(name);
    EXPECT_EQ(loaded->validate(), "");
    EXPECT_EQ(loaded->getRoot()->m_aggCount, c.n);
    EXPECT_EQ(loaded->getRoot()->m_level, built->getRoot()->m_level);
    const auto found = rknn::testing::collectPoints(loaded->getRoot());
    ASSERT_EQ(found.size(), points.size());
    for (const PointRecord& p : points) {
      const auto it = found.find(p.id);
      ASSERT_NE(it, found.end()) << p.id;
      EXPECT_EQ(it->second.count, 1);
      EXPECT_EQ(it->second.x, p.x);
      EXPECT_EQ(it->second.y, p.y);
    }
    // Saving the reloaded tree gives the very same bytes.
    const std::vector<char> first = rknn::testing::fileBytes(name);
    loaded->saveTree();
    EXPECT_EQ(rknn::testing::fileBytes(name), first);
  }
}

TEST(TreeFile, LoadChildrenDeliversTheRightmostSubtreeFirst) {
  rknn::testing::TempDir dir("treefile");
  const std::string name = dir.path() + "/order";
  rknn::testing::buildTree(name, 0, rknn::testing::uniformPoints(40, 2))->saveTree();
  CRTree tree(name);
  tree.m_file->open(false);
  std::vector<CEntry*> out;
  tree.loadChildren(tree.getRoot(), out);
  // Expected order: a depth-first walk that visits the children last-first.
  std::vector<long> expected;
  std::vector<CNode*> stack{tree.getRoot()};
  while (!stack.empty()) {
    CNode* node = stack.back();
    stack.pop_back();
    for (long i = 0; i < node->m_numEntries; ++i) {
      if (node->isLeaf()) {
        expected.push_back(node->getEntry(i)->m_id);
      } else {
        stack.push_back(static_cast<CNode*>(node->getEntry(i)));
      }
    }
  }
  std::vector<long> actual;
  for (CEntry* e : out) {
    actual.push_back(e->m_id);
  }
  EXPECT_EQ(actual, expected);
  ASSERT_GE(tree.getRoot()->m_level, 2);  // the case needs more than one index level
}

}  // namespace
