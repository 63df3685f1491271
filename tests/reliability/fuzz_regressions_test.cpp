// Inputs that the fuzz targets found stopping a run (kept in fuzz/regressions/): each tree is
// refused the way the query program opens trees, with one message naming the file, and the real
// program given it as both trees ends with a status of 1, never a signal, for every algorithm
// number with a driver.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/errors.h"
#include "driver/tree_loading.h"
#include "index/rtree.h"
#include "tests/reliability/reliability_support.h"

namespace {

using namespace rknn::testing;

std::vector<std::filesystem::path> regressionTrees() {
  std::vector<std::filesystem::path> files;
  for (const char* target : {"fuzz_tree_file", "fuzz_tree_query"}) {
    const std::filesystem::path folder =
        std::filesystem::path(RKNN_SOURCE_DIR) / "fuzz" / "regressions" / target;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
      if (file.path().filename().string()[0] != '.') files.push_back(file.path());
    }
  }
  return files;
}

TEST(FuzzRegressions, EveryFoundTreeIsRefusedWithOneMessage) {
  const std::vector<std::filesystem::path> files = regressionTrees();
  ASSERT_FALSE(files.empty());
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    try {
      rknn::openLoadedTree(file.string());
      ADD_FAILURE() << "the tree was accepted";
    } catch (const rknn::InputError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(file.string() + ": ", 0), 0u) << e.what();
    }
  }
}

TEST(FuzzRegressions, TheQueryProgramEndsEveryRunOnThemWithAnErrorLine) {
  Workspace ws;
  for (const auto& file : regressionTrees()) {
    SCOPED_TRACE(file.string());
    for (const char* dist : {"uniform", "clustered"}) {
      std::filesystem::copy_file(file, ws.root() + "/RTrees/1K_10_2d_" + std::string(dist),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    for (int algo : algorithmsWithDrivers()) {
      const ChildResult run =
          Child(RKNN_QUERY_BIN, queryArgs(QueryData{10, 10, 1}, 2, 1, algo), ws.runDir())
              .wait(std::chrono::seconds(30));
      EXPECT_EQ(run.exitStatus, 1) << "algorithm " << algo << "\n" << run.err;
      EXPECT_FALSE(run.timedOut);
    }
  }
}

}  // namespace
