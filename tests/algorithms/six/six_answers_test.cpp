// SIX's answers against the brute force run in the agreement harness (tests/algorithms/agreement)
// with every other number. What is particular to SIX is checked here: a query leaves no working
// data behind, and the monochromatic driver raises k and SIX sets its six sectors only for the
// length of a query.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/support/agreement_sets.h"
#include "tests/support/run_fixture.h"

namespace {

using rknn::testing::RunSetup;

class SixRunTest : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override { resetRunState(); }
};

TEST_P(SixRunTest, QueriesLeaveOnlyTheirAnswersAndTheRunParameters) {
  for (const char* setName : {"equidistant", "duplicates"}) {
    const rknn::testing::AgreementSet& data = rknn::testing::agreementSet(setName);
    RunSetup setup;
    setup.facilities = data.facilities;
    setup.users = data.users;
    setup.k = 5;
    setup.pNum = 12;
    setup.algoNum = GetParam();
    setup.numQ = 10;
    rknn::testing::setUpRun(setup);
    for (int q = 1; q <= ex().numQ; ++q) rknn::testing::runQuery(q);

    size_t answers = 0;
    for (int q = 1; q <= ex().numQ; ++q) {
      EXPECT_TRUE(ex().queryTable[q]->facilityMap.empty()) << setName << " query " << q;
      EXPECT_TRUE(ex().queryTable[q]->partitions.empty()) << setName << " query " << q;
      answers += ex().queryTable[q]->rknnSet.size();
    }
    EXPECT_GT(answers, 0u) << setName;
    EXPECT_EQ(ex().k, 5);
    EXPECT_FALSE(ex().isMono);
    // SIX works with its own six sectors of 60 degrees whatever parameter 11 says.
    EXPECT_EQ(ex().pNum, 6);
    EXPECT_EQ(ex().angle_range, 60);
  }
}

INSTANTIATE_TEST_SUITE_P(MonoAndBichromatic, SixRunTest, ::testing::Values(1, 6));

}  // namespace
