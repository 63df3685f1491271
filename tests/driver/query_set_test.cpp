// The query set: the three sources and their failures.
#include "driver/query_set.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/errors.h"
#include "geometry/point.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/support/run_fixture.h"

namespace rknn::testing {
namespace {

class QuerySetTest : public ::testing::Test {
 protected:
  void TearDown() override { resetRunState(); }

  static std::vector<std::pair<double, double>> queryLocations() {
    std::vector<std::pair<double, double>> locations;
    for (int q = 1; q <= ex().numQ; ++q) {
      locations.emplace_back(ex().queryTable[q]->loc->coord[0], ex().queryTable[q]->loc->coord[1]);
    }
    return locations;
  }
};

TEST_F(QuerySetTest, FacilityTableHoldsEveryFacilityById) {
  RunSetup setup;
  setup.facilities = clusteredPoints(300, 3);
  setup.facilities.push_back({420, 0.5, 0.5});  // ids need not be consecutive
  setup.maxFacilities = 500;
  setUpRun(setup);
  ASSERT_EQ(ex().facilityTable.size(), 501u);
  EXPECT_EQ(ex().facilityTable.find(0), nullptr);
  EXPECT_EQ(ex().facilityTable.find(-1), nullptr);
  EXPECT_EQ(ex().facilityTable.find(501), nullptr);
  int present = 0;
  for (const PointRecord& f : setup.facilities) {
    ASSERT_NE(ex().facilityTable.find(f.id), nullptr) << f.id;
    EXPECT_EQ(ex().facilityTable.find(f.id)->coord[0], f.x);
    EXPECT_EQ(ex().facilityTable.find(f.id)->coord[1], f.y);
  }
  for (long id = 0; id < 501; ++id) present += ex().facilityTable.find(id) != nullptr ? 1 : 0;
  EXPECT_EQ(present, 301);
}

TEST_F(QuerySetTest, DefaultSourceTakesFacilitiesOneToNumQ) {
  for (const char* distribution : {"uniform", "Out", "outside", "ONLAP"}) {
    RunSetup setup;
    setup.facilities = uniformPoints(50, 4);
    setup.numQ = 7;
    setup.fDist = distribution;
    setUpRun(setup);
    ASSERT_EQ(ex().queryTable.size(), 8u);
    for (int q = 1; q <= 7; ++q) {
      EXPECT_EQ(ex().queryTable[q]->loc->coord[0], setup.facilities[q - 1].x) << distribution;
      EXPECT_EQ(ex().queryTable[q]->loc->coord[1], setup.facilities[q - 1].y) << distribution;
      EXPECT_TRUE(ex().queryTable[q]->rknnSet.empty());
      EXPECT_EQ(ex().queryTable[q]->maxBound, 50000);
    }
  }
}

TEST_F(QuerySetTest, OnlapTakesFacilitiesStrictlyInsideTheWindowInIdOrder) {
  RunSetup setup;
  setup.facilities = {
      {1, 0.2, 0.25},             // on the left border: out
      {2, 0.2000001, 0.25},       // just inside
      {3, 0.25, 0.3},             // on the top border: out
      {4, 0.9, 0.9},              // far away
      {5, 0.29999999, 0.2000001}, // inside
      {6, 0.3, 0.21},             // on the right border: out
      {7, 0.21, 0.2},             // on the bottom border: out
      {9, 0.25, 0.25},            // inside (id 8 absent)
  };
  setup.fDist = "onlap";
  setup.numQ = 3;
  setUpRun(setup);
  // Ids 2, 5 and 9 become queries 1, 2 and 3; the gap at id 8 must not end the search.
  EXPECT_EQ(queryLocations(), (std::vector<std::pair<double, double>>{
                                  {0.2000001, 0.25}, {0.29999999, 0.2000001}, {0.25, 0.25}}));

  // Only three facilities lie inside, so a fourth query cannot be filled.
  setup.numQ = 4;
  EXPECT_THROW(setUpRun(setup), rknn::InputError);
}

TEST_F(QuerySetTest, MissingQueryFacilityOrTooSmallTableIsRejected) {
  RunSetup setup;
  setup.facilities = {{1, 0.1, 0.1}, {2, 0.2, 0.2}, {4, 0.4, 0.4}};
  setup.numQ = 3;  // facility 3 is absent
  EXPECT_THROW(setUpRun(setup), rknn::InputError);

  // Facilities 1 and 2 both exist, so this time the failure comes from the table size alone, and
  // its error type differs.
  setup.numQ = 2;
  setup.maxFacilities = 3;  // smaller than facility id 4
  EXPECT_THROW(setUpRun(setup), rknn::UsageError);
}

TEST_F(QuerySetTest, FixtureTakesExplicitQueryLocations) {
  RunSetup setup;
  setup.facilities = uniformPoints(40, 5);
  setup.users = uniformPoints(30, 6);
  setup.queries = {{0.5, 0.5}, {0.125, 0.875}};
  setup.numQ = 9;  // the explicit locations decide
  setup.algoNum = 13;
  setUpRun(setup);
  EXPECT_EQ(ex().numQ, 2);
  EXPECT_EQ(queryLocations(), setup.queries);
  EXPECT_EQ(ex().facilityTable.size(), 41u);
  EXPECT_EQ(ex().Utree->getRoot()->m_aggCount, 30);
  ex().bufferList = {1, 2, 3};
  runQuery(1);  // algorithm 13 runs nothing, but the buffer is emptied as in the program loop
  EXPECT_TRUE(ex().bufferList.empty());
  EXPECT_TRUE(ex().queryTable[1]->rknnSet.empty());
}

}  // namespace
}  // namespace rknn::testing
