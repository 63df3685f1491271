// The query set (the three sources and their failures) and the release of a record's working
// data after its query, per algorithm number. Run under `make asan` to see double frees and leaks.
#include "driver/query.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/errors.h"
#include "driver/run_state.h"
#include "geometry/point.h"
#include "index/rtree.h"
#include "tests/support/run_fixture.h"

namespace rknn::testing {
namespace {

class QuerySetTest : public ::testing::Test {
 protected:
  void TearDown() override { resetRunState(); }

  static std::vector<std::pair<double, double>> queryLocations() {
    std::vector<std::pair<double, double>> locations;
    for (int q = 1; q <= numQ; ++q) {
      locations.emplace_back(queryTable[q]->loc->coord[0], queryTable[q]->loc->coord[1]);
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
  ASSERT_EQ(facilityTable.size(), 501u);
  EXPECT_EQ(facilityTable[0], nullptr);
  int present = 0;
  for (const PointRecord& f : setup.facilities) {
    ASSERT_NE(facilityTable[f.id], nullptr) << f.id;
    EXPECT_EQ(facilityTable[f.id]->coord[0], f.x);
    EXPECT_EQ(facilityTable[f.id]->coord[1], f.y);
  }
  for (const auto& slot : facilityTable) present += slot != nullptr ? 1 : 0;
  EXPECT_EQ(present, 301);
}

TEST_F(QuerySetTest, DefaultSourceTakesFacilitiesOneToNumQ) {
  for (const char* distribution : {"uniform", "Out", "outside", "ONLAP"}) {
    RunSetup setup;
    setup.facilities = uniformPoints(50, 4);
    setup.numQ = 7;
    setup.fDist = distribution;
    setUpRun(setup);
    ASSERT_EQ(queryTable.size(), 8u);
    for (int q = 1; q <= 7; ++q) {
      EXPECT_EQ(queryTable[q]->loc->coord[0], setup.facilities[q - 1].x) << distribution;
      EXPECT_EQ(queryTable[q]->loc->coord[1], setup.facilities[q - 1].y) << distribution;
      EXPECT_TRUE(queryTable[q]->rknnSet.empty());
      EXPECT_EQ(queryTable[q]->maxBound, 50000);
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
  EXPECT_EQ(queryLocations(), (std::vector<std::pair<double, double>>{
                                  {0.2000001, 0.25}, {0.29999999, 0.2000001}, {0.25, 0.25}}));

  setup.numQ = 4;
  EXPECT_THROW(setUpRun(setup), rknn::InputError);
}

TEST_F(QuerySetTest, MissingQueryFacilityOrTooSmallTableIsRejected) {
  RunSetup setup;
  setup.facilities = {{1, 0.1, 0.1}, {2, 0.2, 0.2}, {4, 0.4, 0.4}};
  setup.numQ = 3;  // facility 3 is absent
  EXPECT_THROW(setUpRun(setup), rknn::InputError);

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
  EXPECT_EQ(numQ, 2);
  EXPECT_EQ(queryLocations(), setup.queries);
  EXPECT_EQ(facilityTable.size(), 41u);
  EXPECT_EQ(Utree->getRoot()->m_aggCount, 30);
  bufferList = {1, 2, 3};
  runQuery(1);  // algorithm 13 runs nothing, but the buffer is emptied as in the program loop
  EXPECT_TRUE(bufferList.empty());
  EXPECT_TRUE(queryTable[1]->rknnSet.empty());
}

// A record with working data in every container, as the algorithm families leave it; the
// facilityMap points are owned by the map, or (monochromatic SLICE) by the partitions.
void fillRecord(queryInfo& r, bool mapBorrowsFromPartitions) {
  r.zoneMBR = std::make_unique<CRectangle>();
  r.rknnSet = {3, 5};
  r.minRadius = 0.01;
  r.maxRadius = 0.2;
  for (int i = 1; i <= 3; ++i) {
    auto obj = std::make_unique<infobj>();
    obj->objID = i;
    obj->loc = std::make_unique<CPoint>(0.1 * i, 0.1);
    obj->bisector = std::make_unique<CEquation>(r.loc.get(), obj->loc.get());
    r.infList.push_back(std::move(obj));
  }
  for (int i = 0; i < 2; ++i) {
    auto v = std::make_unique<vertex>();
    v->loc = std::make_unique<CPoint>(0.3, 0.1 * i);
    v->obj1 = r.infList.front().get();
    v->obj2 = r.infList.back().get();
    r.extremePoints.push_back(v->loc.get());
    r.hullPoints.push_back(v->loc.get());
    r.polygon.push_back(v.get());
    r.vertexList.push_back(std::move(v));
  }
  for (int i = 1; i <= 2; ++i) {
    auto cand = std::make_unique<TPLCand>();
    cand->objID = i;
    cand->loc = std::make_unique<CPoint>(0.5, 0.1 * i);
    r.tplCands.push_back(std::move(cand));
  }
  r.partitions.resize(6);
  for (int p = 0; p < 6; ++p) {
    r.partitions[p].upperArcs = {0.1, 100};
    auto obj = std::make_unique<minObject>();
    obj->objID = 10 + p;
    obj->loc = std::make_unique<CPoint>(0.6, 0.01 * p);
    if (mapBorrowsFromPartitions) r.facilityMap[obj->objID] = obj->loc.get();
    r.partitions[p].minList.push_back(std::move(obj));
  }
  if (!mapBorrowsFromPartitions) {
    for (int id = 20; id < 24; ++id) r.facilityMap[id] = new CPoint(0.7, 0.01 * id);
  }
}

TEST(ResetQuery, ReleasesTheWorkingDataOfEachAlgorithmFamily) {
  struct Case {
    int algo;
    bool zone;        // vertexList, extremePoints, polygon, hullPoints
    bool map;         // facilityMap
    bool tpl;         // tplCands
    bool partitions;  // partitions
  } cases[] = {
      {1, false, true, false, true},  {6, false, true, false, true},
      {5, false, true, false, true},  {10, false, true, false, true},
      {2, true, true, false, false},  {7, true, true, false, false},
      {4, true, true, false, false},  {9, true, true, false, false},
      {3, false, false, true, false}, {8, false, false, true, false},
      {12, false, false, true, false}, {14, false, false, true, false},
      {15, false, false, true, false}, {16, false, false, true, false},
      {13, false, false, false, false},
  };
  for (const Case& c : cases) {
    resetRunState();
    algoNum = c.algo;
    pNum = 6;
    numQ = 1;
    queryTable.resize(2);
    queryTable[1] = std::make_unique<queryInfo>();
    queryTable[1]->loc = std::make_unique<CPoint>(0.5, 0.5);
    queryInfo& r = *queryTable[1];
    const bool sliceMono = c.algo == 5;
    fillRecord(r, sliceMono);
    const CRectangle* zone = r.zoneMBR.get();

    resetQuery(1);

    SCOPED_TRACE(c.algo);
    EXPECT_TRUE(r.infList.empty());
    EXPECT_EQ(r.vertexList.empty(), c.zone);
    EXPECT_EQ(r.extremePoints.empty(), c.zone);
    EXPECT_EQ(r.polygon.empty(), c.zone);
    EXPECT_EQ(r.hullPoints.empty(), c.zone);
    EXPECT_EQ(r.facilityMap.empty(), c.map);
    EXPECT_EQ(r.tplCands.empty(), c.tpl);
    EXPECT_EQ(r.partitions.empty(), c.partitions);
    // What the report and the later steps read stays.
    EXPECT_EQ(r.rknnSet, (std::set<int>{3, 5}));
    EXPECT_EQ(r.loc->coord[0], 0.5);
    EXPECT_EQ(r.zoneMBR.get(), zone);
    EXPECT_EQ(r.minRadius, 0.01);
    EXPECT_EQ(r.maxRadius, 0.2);
    // Numbers that leave the map alone still own its points; release them here.
    if (!r.facilityMap.empty() && !sliceMono) {
      for (auto& [id, point] : r.facilityMap) delete point;
      r.facilityMap.clear();
    }
    // The polygon's entries are borrowed from vertexList and go with it.
  }
  resetRunState();
}

}  // namespace
}  // namespace rknn::testing
