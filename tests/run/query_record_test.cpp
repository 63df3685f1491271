// The release of a record's working data after its query, per algorithm number. Run under
// `make asan` to see double frees and leaks.
#include "run/query_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "geometry/equation.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "run/experiment.h"

namespace rknn::testing {
namespace {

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
    ex().algoNum = c.algo;
    ex().pNum = 6;
    ex().numQ = 1;
    ex().queryTable.resize(2);
    ex().queryTable[1] = std::make_unique<queryInfo>();
    ex().queryTable[1]->loc = std::make_unique<CPoint>(0.5, 0.5);
    queryInfo& r = *ex().queryTable[1];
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
