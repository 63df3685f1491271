// SLICE against the brute-force reference for every number of partitions: per query, the answer
// sets of algorithms 5 and 10 must be exactly the reference's on every agreement data set (general
// position and the hard cases), for k in {1, 2, 5, 10}, node capacities 22 and 2, and both query
// sources, the explicit one including every corner and points on each side of the unit square.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "algorithms/reference/brute_force.h"
#include "algorithms/slice/slice.h"
#include "geometry/point.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/support/agreement_sets.h"
#include "tests/support/run_fixture.h"

namespace {

using rknn::testing::AgreementSet;
using rknn::testing::RunSetup;

constexpr int kDefaultQueries = 12;
const int kValues[] = {1, 2, 5, 10};
const long kBlockLengths[] = {1024, 0};  // node capacity 22, and 2

std::string difference(const std::set<int>& got, const std::set<int>& expected) {
  std::ostringstream out;
  out << "missing {";
  for (int id : expected) {
    if (got.count(id) == 0) out << " " << id;
  }
  out << " } extra {";
  for (int id : got) {
    if (expected.count(id) == 0) out << " " << id;
  }
  out << " }";
  return out.str();
}

using SweepParam = std::tuple<int, int, std::string>;  // algorithm, pNum, data set

class SliceAnswersTest : public ::testing::TestWithParam<SweepParam> {
 protected:
  void TearDown() override { resetRunState(); }
};

TEST_P(SliceAnswersTest, EveryQueryMatchesTheBruteForceReference) {
  const auto& [algo, partitions, setName] = GetParam();
  const AgreementSet& data = rknn::testing::agreementSet(setName);
  for (int kValue : kValues) {
    for (long blockLength : kBlockLengths) {
      for (bool outSource : {false, true}) {
        RunSetup setup;
        setup.facilities = data.facilities;
        setup.users = data.users;
        setup.k = kValue;
        setup.algoNum = algo;
        setup.pNum = partitions;
        setup.blockLength = blockLength;
        if (outSource) {
          setup.queries = data.outQueries;
          setup.fDist = "out";
        } else {
          setup.numQ = kDefaultQueries;
        }
        rknn::testing::setUpRun(setup);
        for (int q = 1; q <= ex().numQ; ++q) rknn::testing::runQuery(q);

        for (int q = 1; q <= ex().numQ; ++q) {
          const CPoint& loc = *ex().queryTable[q]->loc;
          const int ownFacility = outSource ? 0 : q;
          const std::set<int> expected =
              algo == 5 ? rknn::bruteForceMonoRkNN(data.facilities, loc.coord[0], loc.coord[1],
                                                   ownFacility, kValue)
                        : rknn::bruteForceBichromaticRkNN(data.facilities, data.users,
                                                          loc.coord[0], loc.coord[1], kValue);
          EXPECT_EQ(ex().queryTable[q]->rknnSet, expected)
              << "k " << kValue << ", block " << blockLength
              << (outSource ? ", explicit" : ", facility") << " query " << q << " at ("
              << loc.coord[0] << ", " << loc.coord[1]
              << "): " << difference(ex().queryTable[q]->rknnSet, expected);
          // Only the answers stay in the record after its query.
          EXPECT_TRUE(ex().queryTable[q]->partitions.empty());
          EXPECT_TRUE(ex().queryTable[q]->facilityMap.empty());
        }
        // The drivers change the run's switches only for the length of a query.
        EXPECT_EQ(ex().k, kValue);
        EXPECT_FALSE(ex().isMono);
        EXPECT_FALSE(sliceRun().isSLICE);
        EXPECT_FALSE(sliceRun().isInitSLICE);
      }
    }
  }
}

std::string sweepName(const ::testing::TestParamInfo<SweepParam>& info) {
  const auto& [algo, partitions, setName] = info.param;
  return std::string(algo == 5 ? "Mono_" : "Bichromatic_") + "p" + std::to_string(partitions) +
         "_" + setName;
}

INSTANTIATE_TEST_SUITE_P(
    PartitionSweep, SliceAnswersTest,
    ::testing::Combine(::testing::Values(5, 10), ::testing::Values(2, 3, 4, 6, 7, 8, 12, 24),
                       ::testing::Values("uniform", "clustered", "equidistant", "duplicates",
                                         "users_on_facilities", "border", "lattice",
                                         "lattice_repeated", "lattice_decimal")),
    sweepName);

}  // namespace
