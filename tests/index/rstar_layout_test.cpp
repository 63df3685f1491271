// The exact layout that insertion produces, pinned as a hash of the saved tree file, so that any
// change meant to make insertion faster (or any other refactoring) is proved not to change a
// single node. The hashes were taken from the first, straightforward implementation. They hold
// for this code base's sort (libstdc++'s std::sort): the order of equal keys in the insertion's
// sorts is otherwise unspecified.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/index/layout_points.h"
#include "tests/index/tree_test_util.h"
#include "tests/support/temp_dir.h"
#include "tools/lib/random.h"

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

// Points with object values other than 1 and coordinates of either zero, built with the given
// block length; the hash of the saved file as above.
struct ValuedPoint {
  long id;
  double x, y, value;
};

std::uint64_t savedHash(long blockLength, const std::vector<ValuedPoint>& points) {
  rknn::testing::TempDir dir("layout");
  const std::string name = dir.path() + "/tree";
  {
    CRTree tree(name, blockLength, 0.5, 32, 0.4, 0.3);
    tree.initRoot();
    for (const ValuedPoint& p : points) {
      double xy[2] = {p.x, p.y};
      tree.insertData(p.id, xy, p.value);
    }
    tree.saveTree();
  }
  return fnv1a(rknn::testing::fileBytes(name));
}

// Uniform points, every fourth on the left side and every fifth on the bottom, where the zero is
// -0 for every third point and +0 otherwise.
std::vector<ValuedPoint> signedZeros(int n, std::uint64_t seed) {
  rknn::tools::Xoshiro256 rng(seed);
  std::vector<ValuedPoint> points;
  for (int i = 1; i <= n; ++i) {
    double x = rng.unit();
    double y = rng.unit();
    const double zero = i % 3 == 0 ? -0.0 : 0.0;
    if (i % 4 == 0) x = zero;
    if (i % 5 == 0) y = zero;
    points.push_back({i, x, y, 1.0});
  }
  return points;
}

std::vector<ValuedPoint> uniformWithValues(int n, std::uint64_t seed, double (*value)(int)) {
  rknn::tools::Xoshiro256 rng(seed);
  std::vector<ValuedPoint> points;
  for (int i = 1; i <= n; ++i) {
    const double x = rng.unit();
    points.push_back({i, x, rng.unit(), value(i)});
  }
  return points;
}

// Insertion brings a node up to date from the one child that changed where that gives the bits
// a recomputation from all children gives: not where a corner is a zero (whose sign comes from
// the first child holding it) nor where the value sums depend on the order of the additions.
// Pinned with the hashes the straightforward recomputing implementation gave.
TEST(RStarLayout, SignedZerosAndValueSumsAreByteForByteAsPinned) {
  struct Case {
    const char* name;
    long blockLength;
    std::vector<ValuedPoint> points;
    std::uint64_t hash;
  };
  const std::vector<Case> cases = {
      {"signed zeros B=0", 0, signedZeros(3000, 26), 1025955086269640315ULL},
      {"signed zeros 1K", 1024, signedZeros(30000, 27), 10764262450596082938ULL},
      {"fractional values 1K", 1024,
       uniformWithValues(8000, 23, [](int i) { return 0.1 * (i % 7) + 0.3; }),
       2371486651951529989ULL},
      // Whole values whose sums pass 2^53, where adding them up is no longer exact.
      {"huge whole values 1K", 1024,
       uniformWithValues(8000, 24, [](int i) { return std::ldexp(1.0, 50) + (i % 3); }),
       7875369431085399079ULL},
      {"negative values 1K", 1024,
       uniformWithValues(8000, 25, [](int i) { return i % 2 == 0 ? -1.0 : 2.0; }),
       7518613496927511597ULL},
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
