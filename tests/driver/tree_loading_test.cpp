// Loading a tree ahead on a thread of its own: the tree taken is the one openLoadedTree gives, an
// error comes out of take() word for word, and the caller keeps the cores it may run on.
#include "driver/tree_loading.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/errors.h"
#include "index/node.h"
#include "index/rtree.h"
#include "tests/support/point_sets.h"
#include "tests/support/run_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Object id, x and y of every data entry, depth-first in entry order.
std::vector<double> entriesOf(const CRTree& tree) {
  std::vector<double> out;
  // The child pushed last is visited first. Both trees in a comparison take the same walk, so
  // equal trees still give equal vectors.
  std::vector<CNode*> stack{tree.getRoot()};
  while (!stack.empty()) {
    CNode* node = stack.back();
    stack.pop_back();
    for (long i = 0; i < node->m_numEntries; ++i) {
      CEntry* e = node->getEntry(i);
      if (node->isLeaf()) {
        // Leaf entries carry the object id negated, hence the minus sign; the cast lets ids and
        // coordinates share one vector.
        out.insert(out.end(), {static_cast<double>(-e->m_id), e->m_mbr->getLow(0),
                               e->m_mbr->getLow(1)});
      } else {
        // Entries of an inner node are nodes themselves, so this cast holds only on the non-leaf
        // branch.
        stack.push_back(static_cast<CNode*>(e));
      }
    }
  }
  return out;
}

// An empty result means nothing was thrown. Exceptions other than InputError pass through and fail
// the test.
std::string errorOf(auto open) {
  try {
    open();
  } catch (const rknn::InputError& e) {
    return e.what();
  }
  return "";
}

TEST(TreeLoadAhead, TakesTheTreeOpenLoadedTreeGivesAndLeavesTheCallersCores) {
  rknn::testing::TempDir dir("loadahead");
  const std::string name = dir.path() + "/tree";
  rknn::testing::buildTreeFile(name, rknn::testing::uniformPoints(3000, 5), 1024);

  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  rknn::TreeLoadAhead ahead(name);
  const auto direct = rknn::openLoadedTree(name);
  const auto taken = ahead.take();
  // Read only after take(), so that a change to the calling thread's core mask at any point of the
  // load would show.
  cpu_set_t after;
  ASSERT_EQ(sched_getaffinity(0, sizeof after, &after), 0);
  EXPECT_TRUE(CPU_EQUAL(&before, &after));

  // Makes sure the tree has inner nodes, so the comparison below covers more than a single leaf.
  ASSERT_GT(taken->getRoot()->m_level, 0);
  EXPECT_EQ(taken->getRoot()->m_aggCount, 3000);
  EXPECT_EQ(entriesOf(*taken), entriesOf(*direct));
  EXPECT_EQ(taken->validate(), "");
}

TEST(TreeLoadAhead, TakeThrowsWhatOpeningWouldHaveThrown) {
  rknn::testing::TempDir dir("loadahead");
  const std::string truncated = dir.path() + "/truncated";
  rknn::testing::buildTreeFile(truncated, rknn::testing::uniformPoints(3000, 5), 1024);
  std::vector<char> bytes;
  {
    std::ifstream in(truncated, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bytes.resize(bytes.size() - 1024);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the loop opens it.
  std::ofstream(truncated, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  for (const std::string& name : {dir.path() + "/missing", truncated}) {
    // The direct opening supplies the expected text, and the check that it is not empty keeps two
    // silent successes from passing as equal errors.
    const std::string expected = errorOf([&] { rknn::openLoadedTree(name); });
    ASSERT_NE(expected, "") << name;
    // Constructed outside errorOf on purpose: a failed load must stay hidden until take(), and a
    // throwing constructor would fail the test.
    rknn::TreeLoadAhead ahead(name);
    EXPECT_EQ(errorOf([&] { ahead.take(); }), expected);
  }
}

}  // namespace
