// SLICE end to end on tiny data sets built for one edge case each: tree nodes seen edge-on from q,
// and the progress line.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/reference/brute_force.h"
#include "algorithms/slice/slice.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "index/node.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/algorithms/range_count/hand_made_tree.h"
#include "tests/support/run_fixture.h"

namespace {

using rknn::testing::Leaf;
using rknn::testing::PointRecord;

std::vector<PointRecord> flatten(const std::vector<Leaf>& leaves) {
  std::vector<PointRecord> out;
  for (const Leaf& leaf : leaves) out.insert(out.end(), leaf.begin(), leaf.end());
  return out;
}

class SliceEdgeOnTest : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  void TearDown() override { resetRunState(); }
};

// q = (0.5, 0.5) lies 1e-9 left of leaf 2 of both trees, whose corners are therefore seen at
// exactly 90 and 270 degrees in single precision: the angular range of the leaf then names only
// the directions from about 45 (or 53) up to 90 degrees, although the leaf is seen from 270
// through 0 to 90. Neither leaf may be pruned for it: users 1 and 2 of the user leaf are answers,
// and facility 1 of the facility leaf is the one closer than q to user 3.
TEST_P(SliceEdgeOnTest, ALeafSeenEdgeOnIsKept) {
  const auto [algo, partitions] = GetParam();
  const double edge = 0.5 + 1e-9;
  const std::vector<Leaf> facilities = {{{1, edge, 0.1}, {2, 0.9, 0.9}},
                                        {{3, 0.05, 0.95}, {4, 0.1, 0.05}}};
  const std::vector<Leaf> users = {{{1, edge, 0.4}, {2, 0.56, 0.58}},
                                   {{3, 0.52, 0.12}, {4, 0.05, 0.05}}};
  rknn::testing::setUpHandMadeRun(facilities, users, {CPoint(0.5, 0.5)});
  ex().k = 1;
  ex().pNum = partitions;
  ex().algoNum = algo;

  CPoint* q = ex().queryTable[1]->loc.get();
  for (const auto* tree : {ex().Ftree.get(), ex().Utree.get()}) {
    CNode* root = tree->getRoot();
    const CRectangle* leaf = root->getEntry(0)->m_mbr;
    ASSERT_EQ(leaf->m_low[0], edge);
    double lo = 0, hi = 0;
    leaf->getMaxMinAngle(&lo, &hi, q);
    EXPECT_EQ(hi, 90);
    EXPECT_LT(lo, 90);
  }

  rknn::testing::runQuery(1);
  const std::set<int> expected =
      algo == 5 ? rknn::bruteForceMonoRkNN(flatten(facilities), 0.5, 0.5, 0, 1)
                : rknn::bruteForceBichromaticRkNN(flatten(facilities), flatten(users), 0.5, 0.5, 1);
  EXPECT_EQ(ex().queryTable[1]->rknnSet, expected);
  if (algo == 10) {
    EXPECT_EQ(expected, (std::set<int>{1, 2}));
  }
  // Both leaves of each tree were read.
  EXPECT_EQ(ex().PRUNE_PHASE_IO, 3);
  if (algo == 10) {
    EXPECT_GE(ex().REFINE_PHASE_IO, 2);
  }
}

std::string edgeOnName(const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
  return std::string(std::get<0>(info.param) == 5 ? "Mono" : "Bichromatic") + "_p" +
         std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Partitions, SliceEdgeOnTest,
                         ::testing::Combine(::testing::Values(5, 10),
                                            ::testing::Values(3, 4, 8, 12, 24)),
                         edgeOnName);

class SliceProgressTest : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override { resetRunState(); }
};

TEST_P(SliceProgressTest, EveryHundredthQueryWritesItsNumberWithoutABlank) {
  rknn::testing::RunSetup setup;
  setup.facilities = rknn::testing::uniformPoints(30, 5);
  setup.users = rknn::testing::uniformPoints(30, 6);
  setup.algoNum = GetParam();
  setup.pNum = 12;
  setup.fDist = "out";
  setup.queries.assign(200, {0.25, 0.75});
  rknn::testing::setUpRun(setup);
  ::testing::internal::CaptureStdout();
  for (int q = 1; q <= ex().numQ; ++q) rknn::testing::runQuery(q);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "query num100\nquery num200\n");
}

INSTANTIATE_TEST_SUITE_P(BothForms, SliceProgressTest, ::testing::Values(5, 10));

}  // namespace
