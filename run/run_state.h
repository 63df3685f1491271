// Every piece of process-wide state of the query program: the run parameters, the two trees and
// the two tables, the node-read counters, the simulated node buffer, the phase timers and the
// switches that an algorithm sets for the duration of a query. Nothing else in the program is
// global. resetRunState() puts all of it back to its start-up values (tests call it between cases).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "run/facility_table.h"
#include "run/timer.h"

class CPoint;
class CRTree;
struct PruningTrace;
struct queryInfo;

// ---- Run parameters (from the command line) --------------------------------------------------
extern int max_Facilities;  // parameter 1: number of facility slots
extern std::string fDist;   // parameter 2: facility distribution ("out", "onlap", ...)
extern int numQ;            // parameter 4
extern int k;               // parameter 5; monochromatic drivers raise it by one for a query
extern int max_cars;        // parameter 6: number of users
extern int BUFFERSIZE;      // parameter 9: capacity of the simulated node buffer
extern int algoNum;         // parameter 10
extern int pNum;            // parameter 11: number of SLICE partitions (6 while SIX runs)

// Selects TPL's comparison counting, the result prefix of algorithm 8 and the four extra report
// lines; on in rknn_query, off in rknn_query_plain.
extern bool TPL_COMPARE;

// ---- Trees and tables (owned by the driver for the whole run) --------------------------------
extern std::unique_ptr<CRTree> Ftree;  // facility tree
extern std::unique_ptr<CRTree> Utree;  // user tree
// facilityTable.find(id) is the location of facility id (null for id 0 and absent ids).
extern FacilityTable facilityTable;
// queryTable[q] is the record of query q = 1..numQ (slot 0 unused).
extern std::vector<std::unique_ptr<queryInfo>> queryTable;

// ---- Node-read and candidate counters (accumulate over the whole run) ------------------------
extern int PRUNE_PHASE_IO;
extern int REFINE_PHASE_IO;
extern int VERIFY_PHASE_IO;
extern int VERIFY_BUFFERED_IO;
extern int FACILITY_TREE_IO;
extern int USER_TREE_IO;
extern int EntryPrune_Node_Facility;
extern int EntryPrune_Point_Facility;
extern int EntryPrune_Node_User;
extern int EntryPrune_Point_User;
extern int num_infObj;
extern double UCandidates;
extern int TPL_OLD_NEW_NODE;
extern int TPL_OLD_NEW_POINT;
extern int TPL_NEW_OLD_NODE;
extern int TPL_NEW_OLD_POINT;
extern int LOWER_FACILITY_IO;
extern int LOWER_USER_IO;

// ---- Simulated node buffer (emptied before every query) --------------------------------------
extern std::set<int> bufferList;

// ---- Phase timers; accumulated times are in milliseconds -------------------------------------
extern CUtility p1_util, p2_util, verify_util, tot_util;
extern double p1_time, p2_time, verify_time, tot_time;

// ---- Switches and shared values that algorithms set per query --------------------------------
extern bool isMono;          // the running algorithm is monochromatic
extern double angle_range;   // degrees per partition (SIX, SLICE)
extern bool FLAG;            // SIX/SLICE: a partition bound may have changed
extern bool INFZONE_ALGO;    // the influence-zone engine runs for InfZone (not FINCH)
extern bool INITIALIZING;    // the influence-zone engine is adding the four reflections of q
extern bool cmpIOBound;      // theoretical bounds mode: InfZone collects answer locations
// Answer locations of the current query in the bounds mode, owned here; the bounds mode empties
// it (releasing the points) before every query. Only which locations are present matters.
extern std::vector<std::unique_ptr<CPoint>> RkNN_Points;
extern std::unique_ptr<CPoint> GLOBAL_POINT;  // reference point of the polar-angle comparator

// ---- Observer of one query (run/pruning_trace.h) ----------------------------------------------
// Borrowed; null in every run of the query program. A tool that draws a query attaches its trace
// for that query and detaches it before the trace goes.
extern PruningTrace* pruningTrace;

// ---- TPL ---------------------------------------------------------------------------------------
// Set while the monochromatic counter filter handles a facility it has just pruned: the facility
// still joins the filter set but gets no candidate.
extern bool TPL_MONO_POINT_PRUNED;

// ---- SLICE ------------------------------------------------------------------------------------
extern bool isInitSLICE;           // the partitions of the current query are being initialised
extern bool isSLICE;               // a SLICE query is running
extern int num_of_points_minList;  // significant facility-partition pairs over the run

// Puts every value above back to its start-up state, releasing the trees and tables.
void resetRunState();
