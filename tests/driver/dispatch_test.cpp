// The registry: every row complete, the result file prefix of every number under both settings of
// the TPL comparison, the numbers outside it, and what each row's release takes from a record.
#include "driver/dispatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "geometry/equation.h"
#include "geometry/point.h"
#include "geometry/rectangle.h"
#include "run/experiment.h"
#include "run/query_record.h"

namespace rknn {
namespace {

// A number the programs, the tools and the scripts can use needs every one of these.
TEST(Registry, EveryRowHasItsDriverKindLayerAndNamesOnce) {
  std::set<int> numbers;
  std::set<std::string> names;
  int previous = 0;
  for (const AlgorithmRow& row : algorithmRegistry()) {
    SCOPED_TRACE(row.number);
    EXPECT_GT(row.number, previous) << "rows ascend, each number once";
    previous = row.number;
    EXPECT_TRUE(numbers.insert(row.number).second);
    EXPECT_TRUE(names.insert(row.name).second);
    EXPECT_NE(row.driver, nullptr);
    EXPECT_NE(row.release, nullptr);
    EXPECT_NE(std::string(kindName(row.kind)), "");
    switch (row.layer) {
      case DrawLayer::Six: case DrawLayer::Tpl: case DrawLayer::Finch:
      case DrawLayer::InfZone: case DrawLayer::Slice: case DrawLayer::Rdnn:
      case DrawLayer::Voronoi:
      case DrawLayer::Csd:
        break;
      default:
        ADD_FAILURE() << "no drawing layer";
    }
    EXPECT_FALSE(std::string(row.family).empty());
    EXPECT_EQ(std::string(row.prefix).rfind("../results/", 0), 0u);
    EXPECT_EQ(std::string(row.plainPrefix).rfind("../results/", 0), 0u);
    EXPECT_EQ(findAlgorithm(row.number), &row);
  }
  EXPECT_EQ(registeredNumbers(), std::vector<int>(numbers.begin(), numbers.end()));
}

TEST(ResultPrefix, EveryNumberUnderBothComparisonSettings) {
  struct Case {
    int algo;
    const char* withCompare;
    const char* withoutCompare;
  } cases[] = {
      {1, "../results/SIX_MONO_", "../results/SIX_MONO_"},
      {2, "../results/FINCH_MONO_", "../results/FINCH_MONO_"},
      {3, "../results/TPL_MONO_", "../results/TPL_MONO_"},
      {4, "../results/InfZone_MONO_", "../results/InfZone_MONO_"},
      {5, "../results/SLICE_MONO_", "../results/SLICE_MONO_"},
      {6, "../results/SIX_BRNN_", "../results/SIX_BRNN_"},
      {7, "../results/FINCH_BRNN_", "../results/FINCH_BRNN_"},
      // Only algorithm 8 tells the two programs apart.
      {8, "../results/TPL_BRNN_CMP_", "../results/TPL_BRNN_OLD_"},
      {9, "../results/InfZone_BRNN_", "../results/InfZone_BRNN_"},
      {10, "../results/SLICE_BRNN_", "../results/SLICE_BRNN_"},
      {12, "../results/TPL_OPT_MONO_", "../results/TPL_OPT_MONO_"},
      {14, "../results/TPL_OPT_BRNN_", "../results/TPL_OPT_BRNN_"},
      {15, "../results/TPL_OPT1_BRNN_", "../results/TPL_OPT1_BRNN_"},
      {16, "../results/TPL_OPT2_BRNN_", "../results/TPL_OPT2_BRNN_"},
      {20, "../results/Theoretical_", "../results/Theoretical_"},
      {21, "../results/RdNN_MONO_", "../results/RdNN_MONO_"},
      {22, "../results/RdNN_BRNN_", "../results/RdNN_BRNN_"},
      {23, "../results/VR_MONO_", "../results/VR_MONO_"},
      {24, "../results/VR_BRNN_", "../results/VR_BRNN_"},
      {25, "../results/CSD_MONO_", "../results/CSD_MONO_"},
      {26, "../results/CSD_BRNN_", "../results/CSD_BRNN_"},
      {27, "../results/SLICE_CONIC_MONO_", "../results/SLICE_CONIC_MONO_"},
      {28, "../results/SLICE_CONIC_BRNN_", "../results/SLICE_CONIC_BRNN_"},
  };
  for (const Case& c : cases) {
    ex().TPL_COMPARE = true;
    EXPECT_EQ(resultPrefix(c.algo), c.withCompare) << c.algo;
    ex().TPL_COMPARE = false;
    EXPECT_EQ(resultPrefix(c.algo), c.withoutCompare) << c.algo;
  }
  resetRunState();
}

// A number outside the registry has no row, no prefix (its result goes to the working folder)
// and runs nothing.
TEST(Registry, NumbersOutsideItRunNothing) {
  const std::vector<int> registered = registeredNumbers();
  int gap = 1;
  while (findAlgorithm(gap) != nullptr) ++gap;
  for (int algo : {0, -1, gap, registered.back() + 1}) {
    SCOPED_TRACE(algo);
    EXPECT_EQ(findAlgorithm(algo), nullptr);
    ex().TPL_COMPARE = true;
    EXPECT_EQ(resultPrefix(algo), "");
    ex().algoNum = algo;
    ex().numQ = 1;
    ex().queryTable.resize(2);
    ex().queryTable[1] = std::make_unique<queryInfo>();
    ex().queryTable[1]->loc = std::make_unique<CPoint>(0.5, 0.5);
    runQueryStep(1);
    EXPECT_TRUE(ex().queryTable[1]->rknnSet.empty());
    EXPECT_EQ(ex().releaseRecord, nullptr);
    resetRunState();
  }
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

// What each row's release takes from a record after its query; the rest stays. Run under
// `make asan` to see double frees and leaks.
TEST(ResetQuery, ReleasesTheWorkingDataOfEachAlgorithmFamily) {
  struct Case {
    int algo;
    bool zone;        // vertexList, extremePoints, polygon, hullPoints
    bool map;         // facilityMap
    bool tpl;         // tplCands
    bool partitions;  // partitions
  } cases[] = {
      {1, false, true, false, true},
      {6, false, true, false, true},
      {5, false, true, false, true},
      {10, false, true, false, true},
      {2, true, true, false, false},
      {7, true, true, false, false},
      {4, true, true, false, false},
      {9, true, true, false, false},
      {3, false, false, true, false},
      {8, false, false, true, false},
      {12, false, false, true, false},
      {14, false, false, true, false},
      {15, false, false, true, false},
      {16, false, false, true, false},
      {20, true, true, false, false},
      // RdNN and the Voronoi family keep nothing in the record.
      {21, false, false, false, false},
      {22, false, false, false, false},
      {23, false, false, false, false},
      {24, false, false, false, false},
      // ---- CSD-RkNN keeps nothing in the record; 27 and 28 are SLICE's ----
      {25, false, false, false, false},
      {26, false, false, false, false},
      {27, false, true, false, true},
      {28, false, true, false, true},
      // ---- end of CSD-RkNN ----
  };
  std::set<int> covered;
  for (const Case& c : cases) {
    covered.insert(c.algo);
    resetRunState();
    ex().releaseRecord = findAlgorithm(c.algo)->release;
    ex().pNum = 6;
    ex().numQ = 1;
    ex().queryTable.resize(2);
    ex().queryTable[1] = std::make_unique<queryInfo>();
    ex().queryTable[1]->loc = std::make_unique<CPoint>(0.5, 0.5);
    queryInfo& r = *ex().queryTable[1];
    const bool sliceMono = c.algo == 5 || c.algo == 27;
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
  const std::vector<int> registered = registeredNumbers();
  EXPECT_EQ(covered, std::set<int>(registered.begin(), registered.end()));
}

}  // namespace
}  // namespace rknn
