// Two trees built at the same time in one process, on two threads, come out byte for byte as
// each comes out built alone: the insertion's working arrays and the split's choices belong to
// the tree being built, and two loads at once give each its own tree.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "index/rtree.h"
#include "tests/index/tree_test_util.h"
#include "tests/support/point_sets.h"
#include "tests/support/temp_dir.h"

namespace rknn::testing {
namespace {

TEST(ConcurrentTrees, TwoBuildsAtOnceWriteWhatEachWritesAlone) {
  TempDir dir("concurrent-build");
  // Different sizes, node capacities and data, so that the two builds split at different
  // moments and along different axes while they overlap.
  const std::vector<PointRecord> sets[2] = {uniformPoints(20000, 5), clusteredPoints(15000, 6)};
  const long blockLengths[2] = {1024, 0};
  std::vector<char> alone[2];
  for (int t = 0; t < 2; ++t) {
    const std::string file = dir.path() + "/alone" + std::to_string(t);
    buildTree(file, blockLengths[t], sets[t])->saveTree();
    alone[t] = fileBytes(file);
  }
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        buildTree(dir.path() + "/together" + std::to_string(t), blockLengths[t], sets[t])
            ->saveTree();
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < 2; ++t) {
      EXPECT_EQ(fileBytes(dir.path() + "/together" + std::to_string(t)), alone[t])
          << "tree " << t << ", round " << round;
    }
  }

  // Both loaded at once, each checked whole.
  std::string problems[2];
  std::vector<std::thread> loads;
  for (int t = 0; t < 2; ++t) {
    loads.emplace_back([&, t] {
      CRTree tree(dir.path() + "/together" + std::to_string(t));
      tree.loadTree();
      problems[t] = tree.validate();
    });
  }
  for (std::thread& thread : loads) thread.join();
  EXPECT_EQ(problems[0], "");
  EXPECT_EQ(problems[1], "");
}

}  // namespace
}  // namespace rknn::testing
