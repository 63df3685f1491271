// Definitions of the process-wide state of the query program and the one operation that puts it
// back to its start-up values.
#include "run/run_state.h"

#include "geometry/point.h"
#include "index/rtree.h"
#include "run/kept_storage.h"
#include "run/query_record.h"

int max_Facilities = 0;
std::string fDist;
int numQ = 0;
int k = 0;
int max_cars = 0;
int BUFFERSIZE = 0;
int algoNum = 0;
int pNum = 0;

bool TPL_COMPARE = false;

std::unique_ptr<CRTree> Ftree;
std::unique_ptr<CRTree> Utree;
FacilityTable facilityTable;
std::vector<std::unique_ptr<queryInfo>> queryTable;

int PRUNE_PHASE_IO = 0;
int REFINE_PHASE_IO = 0;
int VERIFY_PHASE_IO = 0;
int VERIFY_BUFFERED_IO = 0;
int FACILITY_TREE_IO = 0;
int USER_TREE_IO = 0;
int EntryPrune_Node_Facility = 0;
int EntryPrune_Point_Facility = 0;
int EntryPrune_Node_User = 0;
int EntryPrune_Point_User = 0;
int num_infObj = 0;
double UCandidates = 0;
int TPL_OLD_NEW_NODE = 0;
int TPL_OLD_NEW_POINT = 0;
int TPL_NEW_OLD_NODE = 0;
int TPL_NEW_OLD_POINT = 0;
int LOWER_FACILITY_IO = 0;
int LOWER_USER_IO = 0;

std::set<int> bufferList;

CUtility p1_util, p2_util, verify_util, tot_util;
double p1_time = 0, p2_time = 0, verify_time = 0, tot_time = 0;

bool isMono = false;
double angle_range = 0;
bool FLAG = false;
// The influence-zone engine starts in InfZone mode and in its initialising step.
bool INFZONE_ALGO = true;
bool INITIALIZING = true;
bool cmpIOBound = false;
std::vector<std::unique_ptr<CPoint>> RkNN_Points;
std::unique_ptr<CPoint> GLOBAL_POINT = std::make_unique<CPoint>(0, 0);
PruningTrace* pruningTrace = nullptr;

// TPL
bool TPL_MONO_POINT_PRUNED = false;

// SLICE
bool isInitSLICE = false;
bool isSLICE = false;
int num_of_points_minList = 0;

void resetRunState() {
  max_Facilities = 0;
  fDist.clear();
  numQ = 0;
  k = 0;
  max_cars = 0;
  BUFFERSIZE = 0;
  algoNum = 0;
  pNum = 0;
  // Each program entry switches the comparison on or off after start-up; tests set it themselves.
  TPL_COMPARE = false;

  // The records only borrow tree entries, so they may go first; the trees go last.
  queryTable.clear();
  // What the algorithms keep between queries goes with the records it worked on.
  renewKeptStorage();
  facilityTable.clear();
  Ftree.reset();
  Utree.reset();

  PRUNE_PHASE_IO = 0;
  REFINE_PHASE_IO = 0;
  VERIFY_PHASE_IO = 0;
  VERIFY_BUFFERED_IO = 0;
  FACILITY_TREE_IO = 0;
  USER_TREE_IO = 0;
  EntryPrune_Node_Facility = 0;
  EntryPrune_Point_Facility = 0;
  EntryPrune_Node_User = 0;
  EntryPrune_Point_User = 0;
  num_infObj = 0;
  UCandidates = 0;
  TPL_OLD_NEW_NODE = 0;
  TPL_OLD_NEW_POINT = 0;
  TPL_NEW_OLD_NODE = 0;
  TPL_NEW_OLD_POINT = 0;
  LOWER_FACILITY_IO = 0;
  LOWER_USER_IO = 0;

  bufferList.clear();

  p1_util = CUtility();
  p2_util = CUtility();
  verify_util = CUtility();
  tot_util = CUtility();
  p1_time = p2_time = verify_time = tot_time = 0;

  isMono = false;
  angle_range = 0;
  FLAG = false;
  INFZONE_ALGO = true;
  INITIALIZING = true;
  cmpIOBound = false;
  RkNN_Points.clear();  // releases the last query's answer locations
  GLOBAL_POINT = std::make_unique<CPoint>(0, 0);
  pruningTrace = nullptr;

  // TPL
  TPL_MONO_POINT_PRUNED = false;

  // SLICE
  isInitSLICE = false;
  isSLICE = false;
  num_of_points_minList = 0;
}
