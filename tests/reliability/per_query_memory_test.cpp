// After its query, a record keeps only what the report reads (the answer set, the location, the
// zone's rectangle and radii): every working list is empty and holds no storage either, so that
// the memory of a long run grows by the answer sets only. One case per algorithm number with a
// driver.
#include <gtest/gtest.h>

#include <string>

#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/run_fixture.h"

namespace {

using namespace rknn::testing;

class PerQueryMemory : public testing::TestWithParam<int> {};

TEST_P(PerQueryMemory, ARecordKeepsNoWorkingDataAfterItsQuery) {
  RunSetup setup;
  setup.facilities = uniformPoints(1500, 41);
  setup.users = clusteredPoints(1500, 42);
  setup.numQ = 30;
  setup.k = 5;
  setup.algoNum = GetParam();
  setUpRun(setup);
  for (int q = 1; q <= ex().numQ; ++q) {
    runQuery(q);
    SCOPED_TRACE("query " + std::to_string(q));
    const queryInfo& r = *ex().queryTable[q];
    EXPECT_TRUE(r.infList.empty());
    EXPECT_TRUE(r.vertexList.empty());
    EXPECT_TRUE(r.extremePoints.empty());
    EXPECT_TRUE(r.hullPoints.empty());
    EXPECT_EQ(r.polygon.capacity(), 0u) << "the polygon's storage stays with the record";
    EXPECT_TRUE(r.facilityMap.empty());
    EXPECT_TRUE(r.tplCands.empty());
    EXPECT_EQ(r.partitions.capacity(), 0u);
    EXPECT_TRUE(r.prunedPoints.empty());
    EXPECT_TRUE(r.prunedNodes.empty());
    EXPECT_EQ(r.hullVertices.capacity(), 0u) << "the hull's storage stays with the record";
  }
  resetRunState();
}

INSTANTIATE_TEST_SUITE_P(EveryAlgorithm, PerQueryMemory,
                         testing::ValuesIn(algorithmsWithDrivers()),
                         [](const testing::TestParamInfo<int>& info) {
                           return "algo" + std::to_string(info.param);
                         });

}  // namespace
