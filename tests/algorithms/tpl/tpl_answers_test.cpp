// TPL against the brute-force reference on coordinates rounded to decimals (0.1 and 0.05 steps),
// where many points are exactly as far from a facility as from q but none of those distances is
// exact in binary: the pruning tests must leave such ties to the refinement, which compares the
// squared distances exactly as the reference does.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/reference/brute_force.h"
#include "geometry/point.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/support/point_sets.h"
#include "tests/support/run_fixture.h"

namespace {

using rknn::testing::PointRecord;
using rknn::testing::RunSetup;

// n points on the lattice with the given number of steps per side (coordinates i / steps),
// repeats allowed, so that some locations hold two points.
std::vector<PointRecord> decimalLattice(int n, int steps, unsigned seed) {
  rknn::testing::SplitMix64 random(seed);
  std::vector<PointRecord> points;
  for (int id = 1; id <= n; ++id) {
    const double x = static_cast<double>(random.next() % (steps + 1)) / steps;
    const double y = static_cast<double>(random.next() % (steps + 1)) / steps;
    points.push_back({id, x, y});
  }
  return points;
}

class TplDecimalLatticeTest : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override { resetRunState(); }
};

TEST_P(TplDecimalLatticeTest, EveryQueryMatchesTheBruteForceReference) {
  const int algo = GetParam();
  const bool mono = algo == 3 || algo == 12;
  for (unsigned seed : {1u, 2u}) {
    const std::vector<PointRecord> facilities = decimalLattice(160, 10, seed);
    const std::vector<PointRecord> users = decimalLattice(150, 20, seed + 10);
    for (int kValue : {1, 2, 5, 10}) {
      for (long blockLength : {1024L, 0L}) {
        for (bool outSource : {false, true}) {
          RunSetup setup;
          setup.facilities = facilities;
          setup.users = users;
          setup.k = kValue;
          setup.algoNum = algo;
          setup.blockLength = blockLength;
          if (outSource) {
            setup.fDist = "out";
            setup.queries = {{0.3, 0.4}, {0.5, 0.5}, {0.7, 0.1}, {0.25, 0.65}, {0, 0.9}, {1, 1}};
          } else {
            setup.numQ = 15;
          }
          rknn::testing::setUpRun(setup);
          for (int q = 1; q <= ex().numQ; ++q) rknn::testing::runQuery(q);
          for (int q = 1; q <= ex().numQ; ++q) {
            const CPoint& at = *ex().queryTable[q]->loc;
            const std::set<int> expected =
                mono ? rknn::bruteForceMonoRkNN(facilities, at.coord[0], at.coord[1],
                                                outSource ? 0 : q, kValue)
                     : rknn::bruteForceBichromaticRkNN(facilities, users, at.coord[0],
                                                       at.coord[1], kValue);
            EXPECT_EQ(ex().queryTable[q]->rknnSet, expected)
                << "seed " << seed << " k " << kValue << " block " << blockLength
                << (outSource ? " explicit" : " facility") << " query " << q;
          }
          resetRunState();
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllNumbers, TplDecimalLatticeTest, ::testing::Values(3, 8, 12, 14, 15, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "algo" + std::to_string(info.param);
                         });

}  // namespace
