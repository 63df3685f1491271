// The in-process run fixture: tree files in a per-process temporary folder, loaded back through
// the same code the query program uses.
#include "tests/support/run_fixture.h"

#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "driver/dispatch.h"
#include "driver/query_set.h"
#include "driver/tree_loading.h"
#include "geometry/point.h"
#include "index/pack.h"
#include "index/rtree.h"
#include "run/experiment.h"
#include "run/query_record.h"
#include "tests/support/temp_dir.h"

namespace rknn::testing {

namespace {

// Turns two point lists into tree files, loads them back into the global run state and then runs
// single queries on it. setUpRun must come before runQuery, and since it resets the run state
// first, a test sets any further globals after it. Each set-up uses the same two file names in one
// folder shared by the process. That folder is created on first use and removed when static
// objects are destroyed at normal exit.
const TempDir& fixtureFolder() {
  static const TempDir folder("rknn-run-fixture");
  return folder;
}

int largestId(const std::vector<PointRecord>& points) {
  int largest = 0;
  for (const PointRecord& p : points) largest = p.id > largest ? p.id : largest;
  return largest;
}

}  // namespace

void buildTreeFile(const std::string& fileName, const std::vector<PointRecord>& points,
                   long blockLength) {
  // The constructor gets a writable, null-terminated copy of the name, which stays alive until the
  // tree has been saved.
  std::vector<char> name(fileName.begin(), fileName.end());
  name.push_back('\0');
  CRTree tree(name.data(), blockLength, kBuilderFillFactor, kBuilderNearMinimumOverlapFactor,
              kBuilderSplitFactor, kBuilderReinsertFactor);
  tree.initRoot();
  for (const PointRecord& p : points) {
    double point[2] = {p.x, p.y};
    tree.insertData(p.id, point, 1.0);
  }
  tree.saveTree();
}

void buildPackedTreeFile(const std::string& fileName, const std::vector<PointRecord>& points,
                         long blockLength) {
  std::vector<PackPoint> packed;
  for (const PointRecord& p : points) packed.push_back({p.x, p.y, static_cast<int32_t>(p.id)});
  writePackedTree(fileName, blockLength, packed);
}

void setUpRun(const RunSetup& setup) {
  resetRunState();
  const std::string folder = fixtureFolder().path();
  const std::string facilityFile = folder + "/facilities";
  const std::string userFile = folder + "/users";
  const auto build = setup.packed ? buildPackedTreeFile : buildTreeFile;
  build(facilityFile, setup.facilities, setup.blockLength);
  build(userFile, setup.users, setup.blockLength);
  ex().Ftree = openLoadedTree(facilityFile);
  ex().Utree = openLoadedTree(userFile);

  ex().max_Facilities = setup.maxFacilities > 0 ? setup.maxFacilities : largestId(setup.facilities);
  ex().max_cars = static_cast<int>(setup.users.size());
  ex().numQ = setup.queries.empty() ? setup.numQ : static_cast<int>(setup.queries.size());
  ex().k = setup.k;
  ex().BUFFERSIZE = setup.bufferSize;
  ex().algoNum = setup.algoNum;
  ex().pNum = setup.pNum;
  ex().fDist = setup.fDist;
  if (setup.queries.empty()) {
    loadQueries();
  } else {
    // The facility table still comes from the tree; only the query locations are given.
    loadFacilityTable();
    ex().queryTable.clear();
    ex().queryTable.resize(static_cast<size_t>(ex().numQ) + 1);
    for (int q = 1; q <= ex().numQ; ++q) {
      auto record = std::make_unique<queryInfo>();
      record->loc = std::make_unique<CPoint>(setup.queries[q - 1].first,
                                             setup.queries[q - 1].second);
      ex().queryTable[q] = std::move(record);
    }
  }
  ex().bufferList.clear();
}

void runQuery(int q) { runQueryStep(q); }

std::vector<std::set<int>> runAllQueries() {
  std::vector<std::set<int>> answers(1);
  for (int q = 1; q <= ex().numQ; ++q) {
    runQuery(q);
    answers.push_back(ex().queryTable[q]->rknnSet);
  }
  return answers;
}

std::set<int> referenceAnswers(const RunSetup& setup, int q, bool mono) {
  const CPoint& loc = *ex().queryTable[q]->loc;
  if (mono) {
    return bruteForceMonoRkNN(setup.facilities, loc.coord[0], loc.coord[1],
                              setup.queries.empty() ? q : 0, setup.k);
  }
  return bruteForceBichromaticRkNN(setup.facilities, setup.users, loc.coord[0], loc.coord[1],
                                   setup.k);
}

}  // namespace rknn::testing
