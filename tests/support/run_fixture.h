// In-process set-up of a query run, as the query program does it, for algorithm and driver tests:
// both trees are built with the project's own insertion code, saved, and loaded back.
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/reference/brute_force.h"
#include "tests/support/point_records.h"
#include "tests/support/point_sets.h"

namespace rknn::testing {

struct RunSetup {
  std::vector<PointRecord> facilities, users;
  std::vector<std::pair<double, double>> queries;  // empty: facilities 1..numQ are the queries
  int numQ = 1, k = 1, bufferSize = 1, algoNum = 0, pNum = 6;
  long blockLength = 1024;  // bytes per node (1024 = capacity 22)
  // Parameter 2; decides the query source when `queries` is empty ("onlap", or facilities).
  std::string fDist = "uniform";
  // Parameter 1; 0 means the largest facility id.
  int maxFacilities = 0;
  // Both trees packed (rtree_gen --pack) instead of built by insertion.
  bool packed = false;
};

// resetRunState(); build both trees, save them into a temporary folder, open and loadTree() them
// into Ftree/Utree; set max_Facilities, numQ, k, BUFFERSIZE, algoNum, pNum, fDist; fill
// facilityTable and queryTable through loadQueries() (queries = facilities 1..numQ), or from
// explicit query locations when `queries` is non-empty (numQ becomes their number); empty
// bufferList. Failures of loadQueries propagate as they do in the program.
void setUpRun(const RunSetup& setup);

// Runs query q the way the program loop does (empties bufferList, calls the dispatch entry).
void runQuery(int q);

// Runs queries 1..numQ of the run set up last, in order, and returns their answer sets: index q
// holds query q's, index 0 stays empty so that the indices are the query numbers.
std::vector<std::set<int>> runAllQueries();

// The brute-force reference's answers to query q of the run set up from `setup`, at the location
// the query table holds for it. Monochromatic when `mono`: under the default query source query q
// is facility q and leaves itself out, explicit locations leave out no facility. Otherwise
// bichromatic, over setup.users.
std::set<int> referenceAnswers(const RunSetup& setup, int q, bool mono);

// Writes a tree of the given points to `fileName` with the project's insertion code (ids as
// given, value 1 each), as rtree_gen does.
void buildTreeFile(const std::string& fileName, const std::vector<PointRecord>& points,
                   long blockLength);
// The same tree packed, as rtree_gen --pack writes it.
void buildPackedTreeFile(const std::string& fileName, const std::vector<PointRecord>& points,
                         long blockLength);

}  // namespace rknn::testing
