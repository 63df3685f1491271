// Loading refuses a file that is not a sound tree, with one message that names the file and the
// problem, before any stored count or number is used as a size or an index.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "index/coding.h"
#include "index/node.h"
#include "index/rtree.h"
#include "tests/index/tree_test_util.h"
#include "tests/support/point_sets.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr long B = 148;  // block length 0 falls back to 148 bytes, capacity 2

void setInt(std::vector<char>& bytes, long offset, int32_t value) {
  rknn::EncodeFixed32(bytes.data() + offset, value);
}
void setDouble(std::vector<char>& bytes, long offset, double value) {
  rknn::EncodeDouble(bytes.data() + offset, value);
}
int32_t getInt(const std::vector<char>& bytes, long offset) {
  return rknn::DecodeFixed32(bytes.data() + offset);
}

class TreeFileCorruption : public testing::Test {
 protected:
  void SetUp() override {
    // A tree of capacity 2 with a level-2 root: root, index nodes and leaves all in the file.
    good = dir.path() + "/good";
    rknn::testing::buildTree(good, 0, rknn::testing::uniformPoints(6, 4))->saveTree();
    bytes = rknn::testing::fileBytes(good);
    ASSERT_EQ(getInt(bytes, B), 2) << "the fixture needs a level-2 root";
    firstChild = getInt(bytes, B + 20);
    // A leaf: the first child of the root's first child.
    firstLeaf = getInt(bytes, firstChild * B + 20);
    ASSERT_EQ(getInt(bytes, firstLeaf * B), 0);
    // Its sibling leaf.
    secondLeaf = getInt(bytes, firstChild * B + 20 + 36);
    ASSERT_EQ(getInt(bytes, secondLeaf * B), 0);
  }

  // Loads the damaged bytes; returns the message, or "" when the file was accepted.
  std::string loadDamaged(const std::vector<char>& damaged) {
    const std::string name = dir.path() + "/damaged";
    rknn::testing::writeBytes(name, damaged);
    try {
      rknn::testing::loadTreeFile(name);
    } catch (const rknn::InputError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(name + ": ", 0), 0u) << "the message must name the file";
      return message.substr(name.size() + 2);
    }
    return "";
  }

  long countOfFirstChild() const { return getInt(bytes, firstChild * B + 8); }

  rknn::testing::TempDir dir{"corrupt"};
  std::string good;
  std::vector<char> bytes;
  long firstChild = 0;
  long firstLeaf = 0;
  long secondLeaf = 0;
};

TEST_F(TreeFileCorruption, TheUndamagedFileLoads) { EXPECT_EQ(loadDamaged(bytes), ""); }

TEST_F(TreeFileCorruption, EachDamageIsRefusedWithItsProblem) {
  struct Case {
    const char* what;
    std::function<void(std::vector<char>&)> damage;
    std::string message;
  };
  const long root = B;
  const std::vector<Case> cases = {
      {"3 bytes", [](auto& b) { b.resize(3); }, "the file is too short to hold a block length"},
      {"shorter than the header", [](auto& b) { b.resize(30); },
       "the file has 30 bytes, shorter than its 40-byte header"},
      {"block length below the header", [](auto& b) { setInt(b, 0, 36); },
       "block length 36 is impossible for a " + std::to_string(bytes.size()) +
           "-byte file with a 40-byte header"},
      {"block length beyond the file", [](auto& b) { setInt(b, 0, 1 << 30); },
       "block length 1073741824 is impossible for a " + std::to_string(bytes.size()) +
           "-byte file with a 40-byte header"},
      {"negative block length", [](auto& b) { setInt(b, 0, -148); },
       "block length -148 is impossible for a " + std::to_string(bytes.size()) +
           "-byte file with a 40-byte header"},
      {"capacity too big for the block", [](auto& b) { setInt(b, 4, 4); },
       "block length 148 does not fit the node capacity 4"},
      {"capacity below 2", [](auto& b) { setInt(b, 4, 1); }, "node capacity 1 is below 2"},
      {"partial block", [](auto& b) { b.resize(b.size() + 10); },
       "the file size " + std::to_string(bytes.size() + 10) +
           " is not a whole number of 148-byte blocks"},
      {"header only", [](auto& b) { b.resize(B); }, "the file holds no root block"},
      {"impossible root level", [root](auto& b) { setInt(b, root, 1000); },
       "block 1: root level 1000 is impossible in a file of " + std::to_string(bytes.size() / B) +
           " blocks"},
      {"negative entry count", [root](auto& b) { setInt(b, root + 4, -1); },
       "block 1: negative entry count -1"},
      {"huge entry count", [root](auto& b) { setInt(b, root + 4, 0x7fffffff); },
       "block 1: 2147483647 entries exceed the node capacity 2"},
      {"child beyond the file", [root](auto& b) { setInt(b, root + 20, 99); },
       "block 1: child block 99 lies outside the node blocks 2.." +
           std::to_string(bytes.size() / B - 1)},
      {"child pointing at the root", [root](auto& b) { setInt(b, root + 20, 1); },
       "block 1: child block 1 lies outside the node blocks 2.." +
           std::to_string(bytes.size() / B - 1)},
      {"child reached twice", [this, root](auto& b) { setInt(b, root + 20 + 36, firstChild); },
       "block " + std::to_string(firstChild) + " is reached twice"},
      {"child level not parent - 1", [this](auto& b) { setInt(b, firstChild * B, 3); },
       "block " + std::to_string(firstChild) + " has level 3 below a node of level 2"},
      {"index where a leaf is expected", [this](auto& b) { setInt(b, firstLeaf * B, 1); },
       "block " + std::to_string(firstLeaf) + ": level 1 where a leaf (level 0) is expected"},
      {"leaf where an index node is expected", [this](auto& b) { setInt(b, firstChild * B, 0); },
       "block " + std::to_string(firstChild) + ": level 0 where an index node is expected"},
      {"empty leaf", [this](auto& b) { setInt(b, firstLeaf * B + 4, 0); },
       "block " + std::to_string(firstLeaf) + " is an empty node below the root"},
      {"data id not negative", [this](auto& b) { setInt(b, firstLeaf * B + 16, 4); },
       "block " + std::to_string(firstLeaf) + ": data entry 0 has id 4, which is not negative"},
      {"object id twice",
       [this](auto& b) { setInt(b, firstLeaf * B + 16, getInt(b, secondLeaf * B + 16)); },
       "object id " + std::to_string(-getInt(bytes, secondLeaf * B + 16)) +
           " occurs more than once"},
      {"root count off", [root](auto& b) { setInt(b, root + 8, 999); },
       "the root counts 999 objects, the leaves hold 6"},
      {"index count off", [this](auto& b) { setInt(b, firstChild * B + 8, 1); },
       "the root (level 2) counts 6 objects, its entries hold " + std::to_string(6 - countOfFirstChild() + 1)},
      {"rectangle not the union", [root](auto& b) { setDouble(b, root + 20 + 4, -0.5); },
       "the rectangle of node " + std::to_string(firstChild) +
           " (level 1) in its parent is not the union of its entries"},
  };
  // Loading stops part way with entries in the ordinary heap or in an entry arena, and either way
  // the partial tree is released whole.
  for (const bool arena : {false, true}) {
    std::optional<rknn::testing::EntriesFromArena> fromArena;
    if (arena) fromArena.emplace();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (arena ? " (arena)" : ""));
      std::vector<char> damaged = bytes;
      c.damage(damaged);
      const std::string message = loadDamaged(damaged);
      EXPECT_EQ(message, c.message);
    }
  }
}

// A coordinate that is not a number passes every structural check (a union of rectangles drops
// it), yet a query at such a facility stopped InfZone at a consistency check. Likewise an object
// that is a rectangle rather than a point: the query program takes its low corner as its location.
TEST_F(TreeFileCorruption, ADataEntryThatIsNoFinitePointIsRefused) {
  const long entry = firstLeaf * B + 16;
  const long object = -getInt(bytes, entry);
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    std::vector<char> damaged = bytes;
    setDouble(damaged, entry + 12, bad);  // low x
    setDouble(damaged, entry + 28, bad);  // high x
    const std::string message = loadDamaged(damaged);
    const std::string expected = "block " + std::to_string(firstLeaf) + ": data entry 0 (object " +
                                 std::to_string(object) +
                                 ") has a coordinate that is not a finite number: (";
    EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
  }
  std::vector<char> wide = bytes;
  setDouble(wide, entry + 12, 0.0);
  const std::string message = loadDamaged(wide);
  const std::string expected = "block " + std::to_string(firstLeaf) + ": data entry 0 (object " +
                               std::to_string(object) + ") is not a point: (0, ";
  EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
}

TEST(TreeFileMissing, NamesTheFile) {
  rknn::testing::TempDir dir("corrupt");
  const std::string name = dir.path() + "/absent";
  try {
    CRTree tree(name);
    ADD_FAILURE() << "a missing file was opened";
  } catch (const rknn::InputError& e) {
    EXPECT_EQ(std::string(e.what()), name + ": cannot open the tree file");
  }
}

}  // namespace
